'use strict';
// The start page "/apply_1.aspx": the office buttons and every office's route
// list, all lists in the page and all but the chosen one hidden. A click on an
// office shows its list a little later, as the site does after its own fetch.
const { escape, page } = require('./html');
const { ROUTES, VADORO, TAROKO, SHEIPA, LINK_ONLY_OFFICE } = require('./variants');

function startPage({ head, delays }) {
  const offices = [VADORO, TAROKO, SHEIPA, LINK_ONLY_OFFICE];
  const lists = offices.map((org) => {
    const items = ROUTES.filter((route) => route.org === org).map((route) => `
      <div class="route">
        <div class="route-info"><span class="route-name">${escape(route.route)}</span><span class="route-days">多日</span></div>
        <div class="route-action"><a href="/apply_1_2.aspx?route=${escape(route.id)}">進入申請</a></div>
      </div>`).join('');
    return `<div class="office-routes" data-org="${escape(org)}" style="display:none"><h3>${escape(org)}</h3>${items}</div>`;
  }).join('\n');
  const body = `
<h2>入園線上申請</h2>
<div class="news"><h4>最新消息</h4><ul><li><span>(4級) 大劍線</span></li><li>颱風過後部分路段封閉，請留意公告。</li></ul></div>
<div class="offices">
  <button type="button" class="org" data-org="${VADORO}">
      ${VADORO}
  </button>
  <input type="button" class="org" data-org="${TAROKO}" value=" ${TAROKO} ">
  <button type="button" class="org" data-org="${SHEIPA}"><span>${SHEIPA}</span></button>
  <a href="#" class="org" data-org="${LINK_ONLY_OFFICE}">${LINK_ONLY_OFFICE}</a>
</div>
<div class="lists">
${lists}
</div>`;
  const script = `
document.querySelectorAll('.org').forEach(function (button) {
  button.addEventListener('click', function (event) {
    event.preventDefault();
    var org = button.getAttribute('data-org');
    document.querySelectorAll('.office-routes').forEach(function (list) { list.style.display = 'none'; });
    later(function () {
      document.querySelector('.office-routes[data-org="' + org + '"]').style.display = 'block';
    }, ${Number(delays.list)});
  });
});`;
  return page({ head, title: '線上申請', body, script, action: './apply_1.aspx' });
}

module.exports = { startPage };

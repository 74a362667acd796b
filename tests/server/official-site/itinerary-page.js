'use strict';
// The route-planning page "/apply_2.aspx": team name, days and start date
// (their options arrive late on the first load and come back selected after a
// postback), the route notice, the day's spot radios (replaced after every
// click), the current day "hidnowday", the completion control, the schedule,
// the destination and 下一步.
const { escape, page, options } = require('./html');

function scheduleText(schedule) {
  return schedule.map((day, i) => `第${i + 1}天：${day.join('→')}`).join('　');
}

// state: { variant, route, values (the last post), firstLoad, day, schedule,
//   complete, message }; site: { head, completion, delays, dates, pages }.
// Page variants (site.pages.itinerary): nowday (the current-day field's text
// in place of the day), spotLabelFor (the id every spot's label names, while
// its radio sits inside it), next: false (no 下一步).
function itineraryPage(state, site) {
  const { variant, route, values, firstLoad } = state;
  const changes = (site.pages && site.pages.itinerary) || {};
  const { id: P, name: N } = variant.step1;
  const value = (name) => values[name] ?? '';
  const days = Array.from({ length: 7 }, (_, i) => ({ value: String(i + 1), text: `${i + 1} 天` }));
  const dates = site.dates.map(({ date, full }) => ({ value: date, text: full ? `${date}（額滿）` : date, disabled: full }));
  const placeholder = [{ value: '', text: '請選擇' }];
  const lateDays = firstLoad ? placeholder : placeholder.concat(days);
  const lateDates = firstLoad ? placeholder : placeholder.concat(dates);

  let teamName = '';
  if (variant.teamName && variant.teamName.kind === 'placeholder') {
    teamName = `<div><input type="text" id="con_txtTeam" name="ctl00$con$txtTeam" placeholder="${escape(variant.teamName.text)}" value="${escape(value('ctl00$con$txtTeam'))}"></div>`;
  } else if (variant.teamName) {
    teamName = `<div><label for="con_txtTeamName">${escape(variant.teamName.text)}</label> <input type="text" id="con_txtTeamName" name="ctl00$con$txtTeamName" value="${escape(value('ctl00$con$txtTeamName'))}"></div>`;
  }

  const picks = [];
  const prompt = state.complete ? '' : `請點選第 ${state.day} 天的行程地點`;
  let planner;
  if (state.complete) {
    planner = `<span id="${P}lbRoute" style="display:none"></span>`;
  } else {
    const completion = site.completion === 'click'
      ? `<input type="button" id="${P}btnover" value="完成路線">`
      : `<a id="${P}btnover" href="javascript:__doPostBack('${N}btnover','')">完成路線</a>`;
    planner = `
<span id="${P}lbRoute">${escape(prompt)}</span>
<div id="choices"></div>
<input type="hidden" id="${P}hidnowday" name="${N}hidnowday" value="${escape(changes.nowday ?? state.day)}">
<input type="hidden" id="${P}hidPicks" name="${N}hidPicks" value="${escape(JSON.stringify(picks))}">
<input type="hidden" id="${P}hidReset" name="${N}hidReset" value="">
${completion}`;
  }
  let next = variant.itineraryNext === 'submit'
    ? `<input type="submit" id="${P}btnNext" name="${N}btnNext" value=" 下一步 ">`
    : '<a id="con_btnNext" href="javascript:__doPostBack(\'ctl00$con$btnNext\',\'\')">下一步</a>';
  if (changes.next === false) next = '';

  const body = `
<h2>行程規劃</h2>
${state.message ? `<p class="error">${escape(state.message)}</p>` : ''}
<div class="route-notice"><p>請依實際行程由登山口起依序點選每日地點。</p>
<label><input type="checkbox" id="${P}chkRead" name="${N}chkRead"${value(`${N}chkRead`) ? ' checked' : ''}> 我已詳閱以下說明</label></div>
<h3>${escape(route.route)}</h3>
${teamName}
<div>行程天數 <select id="${P}sumday" name="${N}sumday">${options(lateDays, value(`${N}sumday`))}</select></div>
<div>入園日期 <select id="${P}applystart" name="${N}applystart">${options(lateDates, value(`${N}applystart`))}</select></div>
<fieldset id="planner">${planner}</fieldset>
<div>已規劃行程：<span id="${P}lblSchedule">${escape(scheduleText(state.schedule))}</span></div>
<div>目的地 <select id="con_NpaPlacesInfo" name="ctl00$con$NpaPlacesInfo">${options(placeholder.concat(route.destinations.map((d) => ({ value: d, text: d }))), value('ctl00$con$NpaPlacesInfo'))}</select></div>
<div>${next}</div>`;

  const script = `
var P = ${JSON.stringify(P)}, N = ${JSON.stringify(N)};
var spots = ${JSON.stringify(route.spots)};
var labelFor = ${JSON.stringify(variant.key === 'taroko')};
var orphanFor = ${JSON.stringify(changes.spotLabelFor || '')};
var picks = [];
function fill(select, list) {
  list.forEach(function (item) {
    var option = document.createElement('option');
    option.value = item.value; option.textContent = item.text; option.disabled = !!item.disabled;
    select.appendChild(option);
  });
}
${firstLoad ? `later(function () {
  fill(document.getElementById(P + 'sumday'), ${JSON.stringify(days)});
  fill(document.getElementById(P + 'applystart'), ${JSON.stringify(dates)});
}, ${Number(site.delays.options)});` : ''}
// Days or date chosen again once the planning has begun: the site throws the
// planned days away, even when the value is the same.
['sumday', 'applystart'].forEach(function (key) {
  document.getElementById(P + key).addEventListener('change', function () {
    var schedule = document.getElementById(P + 'lblSchedule');
    var reset = document.getElementById(P + 'hidReset');
    if (!schedule.textContent || !reset) return;
    reset.value = '1';
    schedule.textContent = '';
    document.getElementById(P + 'hidnowday').value = '1';
  });
});
var rendering = 0;
function renderChoices() {
  var box = document.getElementById('choices');
  if (!box) return;
  box.innerHTML = '';
  var turn = ++rendering;
  later(function () {
    if (turn !== rendering) return;
    var shift = picks.length % spots.length;
    spots.slice(shift).concat(spots.slice(0, shift)).forEach(function (name, i) {
      var radio = document.createElement('input');
      radio.type = 'radio'; radio.name = 'spot'; radio.value = name;
      var label = document.createElement('label');
      if (labelFor) {
        radio.id = 'spot_' + picks.length + '_' + i;
        label.htmlFor = radio.id;
        label.textContent = name;
        box.appendChild(radio);
      } else {
        label.appendChild(radio);
        label.appendChild(document.createTextNode(' ' + name));
        if (orphanFor) label.htmlFor = orphanFor;
      }
      box.appendChild(label);
      box.appendChild(document.createElement('br'));
      radio.addEventListener('click', function () {
        picks.push(name);
        document.getElementById(P + 'hidPicks').value = JSON.stringify(picks);
        renderChoices();
      });
    });
  }, ${Number(site.delays.choices)});
}
renderChoices();
var over = document.getElementById(P + 'btnover');
if (over && over.tagName === 'INPUT') {
  over.addEventListener('click', function () {
    var body = new URLSearchParams(new FormData(document.forms.form1));
    body.set('__EVENTTARGET', N + 'btnover');
    body.set('__ASYNCPOST', 'true');
    fetch(location.pathname, { method: 'POST', body: body }).then(function (r) { return r.json(); }).then(function (answer) {
      later(function () {
        document.getElementById(P + 'lblSchedule').textContent = answer.schedule;
        picks = [];
        document.getElementById(P + 'hidPicks').value = '[]';
        if (answer.complete) {
          document.getElementById(P + 'lbRoute').style.display = 'none';
          document.getElementById('choices').remove();
          document.getElementById(P + 'hidnowday').remove();
          over.remove();
        } else {
          document.getElementById(P + 'hidnowday').value = String(answer.day);
          document.getElementById(P + 'lbRoute').textContent = '請點選第 ' + answer.day + ' 天的行程地點';
          renderChoices();
        }
      }, ${Number(site.delays.update)});
    });
  });
}`;
  return page({ head: site.head, title: '行程規劃', body, script, action: './apply_2.aspx' });
}

module.exports = { itineraryPage, scheduleText };

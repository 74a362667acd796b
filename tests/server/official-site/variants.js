'use strict';
// What differs between the offices of the fake official site: their routes,
// the id and name prefixes of their controls, and the controls that only some
// offices have. Three variants: 玉山 (some controls found only by their
// placeholder), 太魯閣 (step1/step2 prefixes, no team name, no watcher
// birthday) and the common one (雪霸 and every other office).

const VADORO = '玉山國家公園管理處';
const TAROKO = '太魯閣國家公園管理處';
const SHEIPA = '雪霸國家公園管理處';
// Shown on the start page as a link only: there is no button to choose it.
const LINK_ONLY_OFFICE = '壽山國家自然公園管理處';

// Each office's list, in this order on the start page. A route text may be in
// two lists (雪山主峰 is in 太魯閣's too): only the shown one is the office's.
const ROUTES = [
  {
    id: 'yushan-main', org: VADORO, route: '2~5天(塔塔加 - 玉山線 - 塔塔加)',
    spots: ['排雲登山服務中心', '塔塔加登山口', '排雲山莊', '玉山主峰', '玉山東峰', '玉山北峰'],
    destinations: ['玉山群峰(嘉義縣-阿里山鄉)', '玉山群峰(南投縣-信義鄉)'],
  },
  {
    id: 'qilai-north', org: TAROKO, route: '奇萊主、北峰線',
    spots: ['奇萊登山口', '黑水塘山屋', '成功山屋', '奇萊山屋(宿)', '奇萊北峰', '奇萊主峰'],
    destinations: ['奇萊山區(花蓮縣-秀林鄉)'],
  },
  {
    id: 'qilai-south', org: TAROKO, route: '奇萊南峰',
    spots: ['屯原登山口', '天池山莊', '奇萊南峰', '南華山'],
    destinations: ['奇萊山區(南投縣-仁愛鄉)'],
  },
  {
    id: 'taroko-xueshan', org: TAROKO, route: '(3級) 雪山主峰(多日行程)',
    spots: ['大禹嶺'], destinations: [],
  },
  {
    id: 'xueshan-main', org: SHEIPA, route: '(3級) 雪山主峰(多日行程)',
    spots: ['雪山登山口', '七卡山莊', '三六九臨時營地', '雪山東峰', '雪山主峰', 'Camp-A 營地'],
    destinations: ['雪山(台中市-和平區)', '雪山(苗栗縣-泰安鄉)'],
  },
  {
    id: 'dajian', org: SHEIPA, route: '(4級) 大劍線',
    spots: ['雪劍線登山口', '推論山', '油婆蘭營地', '大劍山'], destinations: [],
  },
  {
    id: 'shoushan', org: LINK_ONLY_OFFICE, route: '壽山步道',
    spots: ['登山口'], destinations: [],
  },
];

// Code → name. 玉山 and 太魯閣 write 臺, the common variant 台: the flow must
// read the two as one.
const CITIES = [
  { code: '63000', name: '臺北市', districts: [['100', '中正區'], ['106', '大安區'], ['111', '士林區']] },
  { code: '65000', name: '新北市', districts: [['220', '板橋區'], ['231', '新店區']] },
  { code: '66000', name: '臺中市', districts: [['424', '和平區'], ['407', '西屯區']] },
  { code: '10008', name: '南投縣', districts: [['556', '信義鄉'], ['545', '埔里鎮']] },
  { code: '10015', name: '花蓮縣', districts: [['972', '秀林鄉'], ['970', '花蓮市']] },
];
const SEXES = [{ value: '1', text: '男' }, { value: '2', text: '女' }];
const NATIONS = [{ value: 'TW', text: '中華民國' }, { value: 'XX', text: '其他' }];

function variantOf(org) {
  if (org === TAROKO) {
    return {
      key: 'taroko', org,
      step1: { id: 'con_step1_', name: 'ctl00$con$step1$' },
      step2: { id: 'con_step2_', name: 'ctl00$con$step2$' },
      teamName: null,
      cityName: (name) => name,
      placeholderOnly: false,
      leaderMobileId: 'con_step2_leader_mobile',
      watcherTel: true,
      watcherBirthday: false,
      nextButton: 'WebForm',
      itineraryNext: 'submit',
    };
  }
  const common = {
    step1: { id: 'con_', name: 'ctl00$con$' },
    step2: { id: 'con_', name: 'ctl00$con$' },
    watcherBirthday: true,
    nextButton: 'postback',
    itineraryNext: 'postback',
  };
  if (org === VADORO) {
    return {
      ...common, key: 'vadoro', org,
      teamName: { kind: 'placeholder', text: '請輸入隊名' },
      cityName: (name) => name,
      // The applicant's text fields, a member's text fields other than the
      // name and the watcher's mobile have no id: only their placeholder.
      placeholderOnly: true,
      leaderMobileId: 'leader_mobile',
      watcherTel: false,
    };
  }
  return {
    ...common, key: 'common', org,
    teamName: { kind: 'label', text: '隊伍名稱' },
    cityName: (name) => name.replaceAll('臺', '台'),
    placeholderOnly: false,
    leaderMobileId: 'con_leader_mobile',
    watcherTel: true,
  };
}

// Page variants: one of the site's pages as a real page may differ from the
// usual one. A row names the page (notices, itinerary, confirm) and what is
// changed on it; createOfficialSite({ pageVariant: name }) serves it.
const PAGE_VARIANTS = {
  // -- the notices, the route planning and the confirmation page
  // A label whose whole text is 同意 (an agree/disagree choice) before the button.
  agreeLabelFirst: { notices: { agreeChoice: true } },
  // The agree button reads 同意並繼續: no control reads 同意 alone.
  agreeAndContinue: { notices: { agreeText: '同意並繼續' } },
  // The first notice box is closed (and so is the second, which opens after it).
  noticesClosed: { notices: { firstClosed: true } },
  // The current-day field holds something other than a day counted from 1.
  currentDayZero: { itinerary: { nowday: '0' } },
  currentDayText: { itinerary: { nowday: '一' } },
  currentDayNegative: { itinerary: { nowday: '-1' } },
  currentDayFraction: { itinerary: { nowday: '1.5' } },
  // One past the last day of a three-day plan.
  currentDayPastPlan: { itinerary: { nowday: '4' } },
  // Each spot's label names a control that is not on the page, and holds its radio.
  spotLabelForMissing: { itinerary: { spotLabelFor: 'spot_gone' } },
  // The planning page has no 下一步.
  noNextButton: { itinerary: { next: false } },
  // The first day's completion shows the same day again, as a busy site does.
  dayNotAdvancing: { itinerary: { dayRepeat: 1 } },
  // 下一步 shows the planning page again instead of the party page.
  nextNotAdvancing: { itinerary: { nextRepeat: 1 } },
  // The page carries an element with the status panel's id already.
  panelOnPage: { confirm: { panel: true } },
};

module.exports = { VADORO, TAROKO, SHEIPA, LINK_ONLY_OFFICE, ROUTES, CITIES, SEXES, NATIONS, PAGE_VARIANTS, variantOf };

// -- Fallback-only markup of the party page (site option partyMarkup:
// 'fallbacks'): the same page with these controls' ids left out, so that only
// the flow's fallback texts find them. A member's name and selects keep their
// ids (the flow adds a row while the name has none, and the selects have no
// fallback), and so do the selects, birthdays and e-mails of the other
// blocks, which have no fallback either. Several blocks' controls carry the
// same texts (the emergency contacts in every block; 請輸入姓名 for 玉山's
// applicant, members and watcher), so each block must find its own control
// and never an earlier block's. `headings: false` drops the member rows'
// "No.n隊員資料" headings.
const APPLICANT_TEXTS = ['name', 'tel', 'addr', 'mobile', 'email', 'sid', 'contactname', 'contacttel'];
const LEADER_TEXTS = ['contactname', 'contacttel'];
const MEMBER_TEXTS = ['member_addr', 'member_tel', 'member_mobile', 'member_email', 'member_sid',
  'member_contactname', 'member_contacttel'];
const FALLBACK_ONLY = {
  // The applicant by its 申請人… labels and the contacts' placeholders, a
  // member inside the panel under its heading, the watcher by placeholders.
  common: { apply: APPLICANT_TEXTS, leader: LEADER_TEXTS, member: MEMBER_TEXTS, stay: ['name', 'tel', 'mobile'], headings: true },
  // Rows without headings: a member's search covers the whole document.
  taroko: { apply: APPLICANT_TEXTS, leader: LEADER_TEXTS, member: MEMBER_TEXTS, stay: ['name', 'tel', 'mobile'], headings: false },
  vadoro: { apply: APPLICANT_TEXTS, leader: LEADER_TEXTS, member: MEMBER_TEXTS, stay: ['name', 'mobile'], headings: true },
};
Object.assign(module.exports, { FALLBACK_ONLY });

'use strict';
// Parties and application records for the flow's runs, as the team
// validation module writes them, and what the official party page must
// receive for them.

const LEADER = {
  name: '林怡君', idNumber: 'A223456789', birthday: '1990-04-05', mobilePhone: '0912-345-678',
  email: 'yijun@example.org', city: '臺北市', district: '大安區', addressDetail: '復興南路一段 100 號',
  emergencyContactName: '林大明', emergencyContactPhone: '02-2700-1234', homePhone: '', leader: true,
};
// With a home telephone, and a county the common variant writes with 台.
const MEMBER_CHEN = {
  name: '陳志明', idNumber: 'F123456780', birthday: '1985-11-20', mobilePhone: '0922 111 222',
  email: 'chen@example.org', city: '台中市', district: '和平區', addressDetail: '中興路 5 號',
  emergencyContactName: '陳美玲', emergencyContactPhone: '04-2222-3333', homePhone: '04-2555-6666', leader: false,
};
const MEMBER_WANG = {
  name: '王小華', idNumber: 'U287654321', birthday: '2000-01-31', mobilePhone: '+886 933 444 555',
  email: 'wang@example.org', city: '花蓮縣', district: '秀林鄉', addressDetail: '富世村 1 鄰',
  emergencyContactName: '王大華', emergencyContactPhone: '03-861-0000', homePhone: '', leader: false,
};
const MORE_MEMBERS = [
  {
    name: '李阿土', idNumber: 'B134567890', birthday: '1979-03-03', mobilePhone: '0933-000-111',
    email: 'lee@example.org', city: '新北市', district: '新店區', addressDetail: '北新路 3 段 8 號',
    emergencyContactName: '李太太', emergencyContactPhone: '02-2911-0000', homePhone: '', leader: false,
  },
  {
    name: '黃美珠', idNumber: 'M298765432', birthday: '1995-12-24', mobilePhone: '0966-777-888',
    email: 'huang@example.org', city: '南投縣', district: '信義鄉', addressDetail: '東埔村 2 號',
    emergencyContactName: '黃先生', emergencyContactPhone: '049-270-0000', homePhone: '049-270-1111', leader: false,
  },
];
const WATCHER = { name: '張留守', birthday: '1970-07-07', mobilePhone: '0955-666-777', email: 'stay@example.org', homePhone: '02-2311-2222' };

// The leader need not be first.
const SEVERAL = [MEMBER_CHEN, LEADER, MEMBER_WANG];
const ALONE = [LEADER];
const FIVE = [MEMBER_CHEN, LEADER, MEMBER_WANG, ...MORE_MEMBERS];

const ROUTES = {
  vadoro: {
    org: '玉山國家公園管理處', route: '2~5天(塔塔加 - 玉山線 - 塔塔加)', destination: '玉山群峰(嘉義縣-阿里山鄉)',
    numOfDays: 2,
    plan: [
      { spots: ['排雲登山服務中心', '塔塔加登山口', '排雲山莊'] },
      { spots: ['玉山主峰', '排雲山莊', '塔塔加登山口', '排雲登山服務中心'] },
    ],
  },
  taroko: {
    org: '太魯閣國家公園管理處', route: '奇萊主、北峰線', numOfDays: 2,
    plan: [
      { spots: ['奇萊登山口', '黑水塘山屋', '成功山屋', '奇萊山屋'] },
      { spots: ['奇萊主峰', '奇萊山屋', '奇萊登山口'] },
    ],
  },
  // The destination written with 臺 where the site writes 台; a spot in
  // other letter case than the site's label.
  common: {
    org: '雪霸國家公園管理處', route: '(3級) 雪山主峰(多日行程)', destination: '雪山(臺中市-和平區)', numOfDays: 3,
    plan: [
      { spots: ['雪山登山口', '七卡山莊'] },
      { spots: ['雪山東峰', 'camp-a'] },
      { spots: ['雪山主峰', '三六九臨時營地', '雪山東峰', '雪山登山口'] },
    ],
  },
  oneDay: {
    org: '雪霸國家公園管理處', route: '(4級) 大劍線', numOfDays: 1,
    plan: [{ spots: ['雪劍線登山口', '推論山', '雪劍線登山口'] }],
  },
};

function application(routeKey, members, { startDate, teamName = '山友會' } = {}) {
  const { org, route, destination, numOfDays, plan } = ROUTES[routeKey];
  const record = { org, route };
  if (destination) record.destination = destination;
  return { ...record, numOfDays, startDate, teamName, plan, watcher: WATCHER, members };
}

// What the party page must carry for a person: county and district read back
// as the site's names (臺 and 台 are one), sex from the ID's second digit.
const POSTED = {
  [LEADER.idNumber]: {
    city: '臺北市', district: '大安區', nation: '中華民國', sex: '女', name: '林怡君',
    addr: '復興南路一段 100 號', mobile: '0912-345-678', email: 'yijun@example.org', sid: 'A223456789',
    birthday: '1990-04-05', contactName: '林大明', contactTel: '02-2700-1234',
  },
  [MEMBER_CHEN.idNumber]: {
    city: '臺中市', district: '和平區', nation: '中華民國', sex: '男', name: '陳志明',
    addr: '中興路 5 號', mobile: '0922 111 222', email: 'chen@example.org', sid: 'F123456780',
    birthday: '1985-11-20', contactName: '陳美玲', contactTel: '04-2222-3333',
  },
  [MEMBER_WANG.idNumber]: {
    city: '花蓮縣', district: '秀林鄉', nation: '中華民國', sex: '女', name: '王小華',
    addr: '富世村 1 鄰', mobile: '+886 933 444 555', email: 'wang@example.org', sid: 'U287654321',
    birthday: '2000-01-31', contactName: '王大華', contactTel: '03-861-0000',
  },
};

module.exports = { LEADER, MEMBER_CHEN, MEMBER_WANG, MORE_MEMBERS, WATCHER, SEVERAL, ALONE, FIVE, ROUTES, POSTED, application };

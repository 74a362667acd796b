'use strict';
// A party of twelve as a new user types it into the team editor, and what the
// official party page must receive for each person. `posted` holds what the
// site reads back that the person's record does not spell the same way: the
// county in the site's own writing (臺), and the sex the flow takes from the
// ID's second digit. Some values are typed the way people type them: with
// spaces around them, an ID in lower case; the editor trims and upper-cases.

const LEADER = {
  name: '林怡君', idNumber: 'A223456789', birthday: '1990-04-05', mobilePhone: '0912-345-678',
  email: 'yijun@example.org', city: '臺北市', district: '大安區', addressDetail: '復興南路一段 100 號',
  emergencyContactName: '林大明', emergencyContactPhone: '02-2700-1234',
  posted: { city: '臺北市', sex: '女' },
};

const OTHERS = [
  {
    name: '陳志明', idNumber: 'F123456780', birthday: '1985-11-20', mobilePhone: '0922 111 222',
    email: 'chen@example.org', city: '台中市', district: '和平區', addressDetail: '中興路 5 號',
    emergencyContactName: '陳美玲', emergencyContactPhone: '04-2222-3333',
    posted: { city: '臺中市', sex: '男' },
  },
  {
    name: '王小華', idNumber: 'U287654321', birthday: '2000-02-29', mobilePhone: '+886 933 444 555',
    email: 'wang@example.org', city: '花蓮縣', district: '秀林鄉', addressDetail: '富世村 1 鄰',
    emergencyContactName: '王大華', emergencyContactPhone: '03-861-0000',
    posted: { city: '花蓮縣', sex: '女' },
  },
  {
    name: '李阿土', idNumber: 'b134567890', birthday: '1979-03-03', mobilePhone: '0933-000-111',
    email: 'lee@example.org', city: '新北市', district: '新店區', addressDetail: '北新路 3 段 8 號',
    emergencyContactName: '李太太', emergencyContactPhone: '02-2911-0000',
    posted: { city: '新北市', sex: '男', sid: 'B134567890' },
  },
  {
    name: '黃美珠', idNumber: 'M298765432', birthday: '1995-12-24', mobilePhone: '(049) 270-0001',
    email: 'huang@example.org', city: '南投縣', district: '信義鄉', addressDetail: '東埔村 2 號',
    emergencyContactName: '黃先生', emergencyContactPhone: '049-270-0000',
    posted: { city: '南投縣', sex: '女' },
  },
  {
    name: '張家豪', idNumber: 'A100000001', birthday: '1960-12-31', mobilePhone: '0911222333',
    email: 'chang.jh@example.com', city: '台北市', district: '士林區', addressDetail: '中山北路五段 1 號',
    emergencyContactName: '張太太', emergencyContactPhone: '02-2881-0000',
    posted: { city: '臺北市', sex: '男' },
  },
  {
    name: '吳佩珊', idNumber: 'H200000002', birthday: '1988-07-15', mobilePhone: ' 0955 666 000 ',
    email: ' wu@example.net ', city: '新北市', district: '板橋區', addressDetail: '文化路一段 20 號 3 樓',
    emergencyContactName: '吳爸爸', emergencyContactPhone: '02-2960-0000',
    posted: { city: '新北市', sex: '女', mobile: '0955 666 000', email: 'wu@example.net' },
  },
  {
    name: '劉建宏', idNumber: 'N100000003', birthday: '1975-01-01', mobilePhone: '+886-912-000-444',
    email: 'liu@example.org', city: '南投縣', district: '埔里鎮', addressDetail: '中山路二段 9 號',
    emergencyContactName: '劉媽媽', emergencyContactPhone: '049-298-0000',
    posted: { city: '南投縣', sex: '男' },
  },
  {
    name: '蔡宜庭', idNumber: 'E200000004', birthday: '2004-05-20', mobilePhone: '0988-123-456',
    email: 'tsai@example.org', city: '臺中市', district: '西屯區', addressDetail: '台灣大道三段 99 號',
    emergencyContactName: '蔡先生', emergencyContactPhone: '04-2359-0000',
    posted: { city: '臺中市', sex: '女' },
  },
  {
    name: '楊志偉', idNumber: 'D100000005', birthday: '1992-10-10', mobilePhone: '0970 000 555',
    email: 'yang@example.org', city: '花蓮縣', district: '花蓮市', addressDetail: '中正路 100 號',
    emergencyContactName: '楊小姐', emergencyContactPhone: '03-832-0000',
    posted: { city: '花蓮縣', sex: '男' },
  },
  {
    name: '許雅婷', idNumber: 'Q200000006', birthday: '1983-08-08', mobilePhone: '0921-000-666',
    email: 'hsu@example.org', city: '臺北市', district: '中正區', addressDetail: '重慶南路一段 122 號',
    emergencyContactName: '許先生', emergencyContactPhone: '02-2311-0000',
    posted: { city: '臺北市', sex: '女' },
  },
  {
    name: '鄭國華', idNumber: 'K100000007', birthday: '1969-06-30', mobilePhone: '0919-777-888',
    email: 'cheng@example.org', city: '台中市', district: '和平區', addressDetail: '梨山里 1 號',
    emergencyContactName: '鄭太太', emergencyContactPhone: '04-2598-0000',
    posted: { city: '臺中市', sex: '男' },
  },
];

const WATCHER = { name: '張留守', birthday: '1970-07-07', mobilePhone: '0955-666-777', email: 'stay@example.org' };

const TWELVE = { leader: LEADER, others: OTHERS, watcher: WATCHER };

// What the party page must carry for a person, as the site reads a post back.
// The editor has no home telephone, so a further member's telephone stays
// empty, while the applicant's and the leader's take the mobile.
function postedPerson(person, { tel }) {
  const { posted } = person;
  return {
    city: posted.city, district: person.district, nation: '中華民國', sex: posted.sex, name: person.name,
    tel, addr: person.addressDetail, mobile: posted.mobile || person.mobilePhone,
    email: posted.email || person.email, sid: posted.sid || person.idNumber, birthday: person.birthday,
    contactName: person.emergencyContactName, contactTel: person.emergencyContactPhone,
  };
}

// The whole party as the confirmation page's post must hold it, for one
// office variant: 'vadoro' (玉山), 'taroko' (太魯閣) or 'common'.
function confirmedParty({ leader, others, watcher }, variant) {
  const leaderBlock = postedPerson(leader, { tel: leader.mobilePhone });
  return {
    consent: true,
    // The ID-number switch of the member rows; 玉山's rows have none.
    keyType: others.length > 0 && variant !== 'vadoro',
    alone: others.length === 0,
    applicant: leaderBlock,
    leader: leaderBlock,
    members: others.map((person) => postedPerson(person, { tel: '' })),
    watcher: {
      name: watcher.name, mobile: watcher.mobilePhone, email: watcher.email,
      ...(variant === 'vadoro' ? {} : { tel: watcher.mobilePhone }),
      ...(variant === 'taroko' ? {} : { birthday: watcher.birthday }),
    },
  };
}

module.exports = { LEADER, OTHERS, WATCHER, TWELVE, confirmedParty };

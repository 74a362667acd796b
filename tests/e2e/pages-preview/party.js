'use strict';
// A small valid party, as the team editor saves it.
const LEADER = {
  name: '王小明', idNumber: 'A123456789', birthday: '1990-01-01', mobilePhone: '0912-345-678',
  email: 'leader@example.com', city: '臺北市', district: '大安區', addressDetail: '忠孝東路一段1號',
  emergencyContactName: '王大明', emergencyContactPhone: '02-2345-6789', homePhone: '', leader: true,
};
const MEMBER = {
  name: '陳小華', idNumber: 'B287654321', birthday: '1992-02-29', mobilePhone: '0922 333 444',
  email: 'member@example.com', city: '新竹縣', district: '竹北市', addressDetail: '光明路2號',
  emergencyContactName: '陳大華', emergencyContactPhone: '03-555-1234', homePhone: '', leader: false,
};
const WATCHER = { name: '李留守', birthday: '1985-05-05', mobilePhone: '0987654321', email: 'watcher@example.com', homePhone: '' };
const PARTY = { watcher: WATCHER, members: [LEADER, MEMBER] };

// A date counted from today in Taiwan, as the pages count today.
function taipeiDate(daysFromToday) {
  const now = new Date(Date.now() + daysFromToday * 86400000);
  return new Intl.DateTimeFormat('sv-SE', { timeZone: 'Asia/Taipei' }).format(now);
}

module.exports = { LEADER, MEMBER, WATCHER, PARTY, taipeiDate };

// Used only while the build has no team validation module yet: its two field
// tables and a loose form of its checks, so the pages can be looked at.
(() => {
  'use strict';
  const fields = [['name', '姓名'], ['idNumber', '身分證字號'], ['birthday', '生日'], ['mobilePhone', '手機'],
    ['email', '電子郵件'], ['city', '縣市'], ['district', '鄉鎮市區'], ['addressDetail', '詳細地址'],
    ['emergencyContactName', '緊急聯絡人'], ['emergencyContactPhone', '緊急聯絡電話']];
  const watcherFields = [['name', '姓名'], ['birthday', '生日'], ['mobilePhone', '手機或電話'], ['email', '電子郵件']];
  const today = () => new Intl.DateTimeFormat('sv-SE', { timeZone: 'Asia/Taipei' }).format(new Date());
  const date = (value) => typeof value === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(value);
  function person(value, table, label, member) {
    if (!value || typeof value !== 'object') throw new Error(`${label}資料格式錯誤`);
    const result = {};
    for (const [key, title] of table) {
      if (typeof value[key] !== 'string' || !value[key].trim()) throw new Error(`${label}：請填寫${title}`);
      result[key] = value[key].trim();
    }
    if (!date(result.birthday) || result.birthday >= today()) throw new Error(`${label}：生日須為有效的西元日期`);
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(result.email)) throw new Error(`${label}：電子郵件格式錯誤`);
    if (result.idNumber) result.idNumber = result.idNumber.toUpperCase();
    result.homePhone = '';
    if (member) result.leader = value.leader === true;
    return result;
  }
  function members(data) {
    if (!data || !Array.isArray(data.members) || !data.members.length) throw new Error('請至少加入一位領隊');
    if (data.members.filter((m) => m && m.leader === true).length !== 1) throw new Error('成員資料必須有一位領隊');
    const list = data.members.map((m, i) => person(m, fields, `第 ${i + 1} 位成員`, true));
    return { watcher: person(data.watcher, watcherFields, '留守人', false), members: list };
  }
  globalThis.RozadoValidation = { fields, watcherFields, members, date, today, application: () => ({}) };
})();

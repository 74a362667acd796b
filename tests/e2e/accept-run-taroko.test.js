'use strict';
// Whole runs as a new user makes them, on the 太魯閣 office's site (step1 and
// step2 ids, no team name, the options form of the next button, member rows
// added by postback): a party of twelve, then the leader alone.
const { wholeRunTests } = require('./lib/whole-run');

wholeRunTests({
  variant: 'taroko',
  office: '太魯閣',
  twelve: {
    routeId: 'qilai-main-north-two-days', teamName: '奇萊北峰隊', days: 2,
    schedule: [['奇萊登山口', '黑水塘山屋', '成功山屋', '奇萊山屋(宿)', '奇萊北峰', '奇萊山屋(宿)'],
      ['奇萊主峰', '奇萊山屋(宿)', '成功山屋', '黑水塘山屋', '奇萊登山口']],
  },
  alone: {
    routeId: 'qilai-south-nanhua-two-days', teamName: '南華單人', days: 2,
    schedule: [['屯原登山口', '天池山莊'], ['奇萊南峰', '南華山', '天池山莊', '屯原登山口']],
  },
});

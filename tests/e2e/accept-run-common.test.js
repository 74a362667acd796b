'use strict';
// Whole runs as a new user makes them, on an office of the common variant
// (雪霸): a party of twelve, then the leader alone. The site adds member rows
// in the page here; the other variants' files add them by postback.
const { wholeRunTests } = require('./lib/whole-run');

wholeRunTests({
  variant: 'common',
  office: '雪霸',
  site: { addMember: 'click' },
  twelve: {
    routeId: 'xueshan-main-east-three-days', teamName: '  雪霸山友會 ', days: 3,
    schedule: [['雪山登山口', '七卡山莊'], ['雪山東峰', '三六九臨時營地'], ['雪山主峰', '三六九臨時營地', '雪山東峰', '雪山登山口']],
  },
  alone: {
    routeId: 'dajian-two-days', teamName: '獨攀大劍', days: 2,
    schedule: [['雪劍線登山口', '推論山', '油婆蘭營地'], ['大劍山', '油婆蘭營地', '推論山', '雪劍線登山口']],
  },
});

'use strict';
// Whole runs as a new user makes them, on the 玉山 office's site (fields found
// by their placeholders, a destination, member rows added by postback): a
// party of twelve, then the leader alone.
const { wholeRunTests } = require('./lib/whole-run');

wholeRunTests({
  variant: 'vadoro',
  office: '玉山',
  twelve: {
    routeId: 'vadoro-main-two-days', teamName: '玉山十二人隊', days: 2, destination: '玉山群峰(嘉義縣-阿里山鄉)',
    schedule: [['排雲登山服務中心', '塔塔加登山口', '排雲山莊'], ['玉山主峰', '排雲山莊', '塔塔加登山口', '排雲登山服務中心']],
  },
  alone: {
    routeId: 'vadoro-main-east-two-days', teamName: ' 主東獨行 ', days: 2, destination: '玉山群峰(嘉義縣-阿里山鄉)',
    schedule: [['排雲登山服務中心', '塔塔加登山口', '排雲山莊'], ['玉山主峰', '玉山東峰', '排雲山莊', '塔塔加登山口', '排雲登山服務中心']],
  },
});

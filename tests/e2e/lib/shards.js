'use strict';
// Deals a table of cases out over `shards` files, so that the e2e runner plays
// them side by side: heaviest first, each to the file with the least so far.
// Returns share `shard` (counted from 0) in the table's own order, each case
// with its index in the table.
function dealShard(cases, shard, shards, cost) {
  const loads = Array(shards).fill(0);
  const mine = [];
  cases.map((c, index) => ({ c, index }))
    .sort((a, b) => cost(b.c) - cost(a.c) || a.index - b.index)
    .forEach(({ c, index }) => {
      const to = loads.indexOf(Math.min(...loads));
      loads[to] += cost(c);
      if (to === shard) mine.push({ c, index });
    });
  return mine.sort((a, b) => a.index - b.index);
}

module.exports = { dealShard };

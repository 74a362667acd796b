'use strict';
// Share 2 of 2 of the party page's variants (lib/party-page.js): the
// end-to-end runner plays the two files side by side.
require('./lib/party-page').runShard(1, 2);

'use strict';
// Share 1 of 4 of the fake site's page variants (lib/site-variants.js): the
// end-to-end runner plays the four files side by side.
require('./lib/site-variants').runShard(0, 4);

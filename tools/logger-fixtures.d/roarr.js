// roarr's output (enabled by ROARR_LOG=true): every level, a child logger's context, a nested
// value and an error's stack as a context member.
'use strict';
const { Roarr: log } = require('roarr');

log.trace('loading configuration');
log.debug({ path: '/etc/app/config.json' }, 'configuration read');
log.info({ port: 8080, db: { host: 'db1', pool: { min: 2, max: 10 } } }, 'server started');
const request = log.child({ requestId: 'r-42' });
request.warn({ durationMs: 1234.5 }, 'slow request');
const error = new Error('order lookup failed');
request.error({ error: { message: error.message, stack: error.stack } }, 'request failed');
log.fatal('out of memory');

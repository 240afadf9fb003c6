// pino's default output, with a child logger's bindings, a custom level and an error with a cause.
// The destination is synchronous, as pino's documentation advises for a process that may exit at
// once: with the default asynchronous one, the fatal line's synchronous flush overtakes the first
// line.
'use strict';
const pino = require('pino');

const logger = pino({ level: 'trace', customLevels: { audit: 35 } }, pino.destination({ sync: true }));
logger.trace('loading configuration');
logger.debug({ path: '/etc/app/config.json' }, 'configuration read');
logger.info({ port: 8080, db: { host: 'db1', pool: { min: 2, max: 10 } } }, 'server started');
logger.audit({ user: 'alice', action: 'login' }, 'user signed in');
const request = logger.child({ requestId: 'r-42', route: '/orders' });
request.warn({ durationMs: 1234.5 }, 'slow request');
const cause = new Error('connection refused');
request.error(new Error('order lookup failed', { cause }), 'request failed');
logger.fatal('out of memory');

// tslog's JSON output: every level, a sub-logger, a nested value and a logged error, whose trace
// tslog writes as an array of frames. The package to load is the first argument (tslog, or an
// older major version installed under another name).
'use strict';
const { Logger } = require(process.argv[2] || 'tslog');

const logger = new Logger({ type: 'json', name: 'orders', minLevel: 0 });
logger.silly('loading configuration');
logger.trace('configuration path', { path: '/etc/app/config.json' });
logger.debug('cache warmed', { entries: 512 });
logger.info('server started', { port: 8080, db: { host: 'db1', pool: { min: 2, max: 10 } } });
const request = logger.getSubLogger({ name: 'request' });
request.warn('slow request', { durationMs: 1234.5 });
request.error('request failed', new Error('order lookup failed'));
logger.fatal('out of memory');

// bunyan's output, with a child logger's fields and an error serialised by its err serializer.
'use strict';
const bunyan = require('bunyan');

const logger = bunyan.createLogger({ name: 'orders', level: 'trace', serializers: bunyan.stdSerializers });
logger.trace('loading configuration');
logger.debug({ path: '/etc/app/config.json' }, 'configuration read');
logger.info({ port: 8080, db: { host: 'db1', pool: { min: 2, max: 10 } } }, 'server started');
const request = logger.child({ requestId: 'r-42', route: '/orders' });
request.warn({ durationMs: 1234.5 }, 'slow request');
const cause = new Error('connection refused');
request.error({ err: new Error('order lookup failed', { cause }) }, 'request failed');
logger.fatal('out of memory');

// log4js with the JSON layout its documentation shows (the whole logging event, stringified), on
// standard output: every level, context values, an error (which JSON.stringify writes as {}), and
// a category with enableCallStack, whose lines carry the caller's stack as callStack.
'use strict';
const log4js = require('log4js');

log4js.addLayout('json', (config) => (logEvent) => JSON.stringify(logEvent) + config.separator);
log4js.configure({
  appenders: { out: { type: 'stdout', layout: { type: 'json', separator: '' } } },
  categories: {
    default: { appenders: ['out'], level: 'all' },
    db: { appenders: ['out'], level: 'all', enableCallStack: true },
  },
});
const logger = log4js.getLogger('orders');
logger.trace('loading configuration');
logger.debug('configuration read', { path: '/etc/app/config.json' });
logger.info('server started', { port: 8080, db: { host: 'db1', pool: { min: 2, max: 10 } } });
logger.addContext('requestId', 'r-42');
logger.warn('slow request');
logger.error('request failed', new Error('order lookup failed'));
log4js.getLogger('db').error('query failed', { table: 'orders' });
logger.fatal('out of memory');
logger.mark('shutting down');
log4js.shutdown();

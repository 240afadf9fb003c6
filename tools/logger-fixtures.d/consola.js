// consola's JSON reporter (version 2; version 3 has none): every type, including its own (success,
// ready, start, log), a tagged logger, an error object (which the reporter's JSON.stringify writes
// as {}) and an error's stack passed as an argument.
'use strict';
const consola = require('consola');

const logger = consola.create({ reporters: [new consola.JSONReporter()], level: 5 });
logger.trace('loading configuration');
logger.debug('configuration read', { path: '/etc/app/config.json' });
logger.start('starting server');
logger.info('server started', { port: 8080, db: { host: 'db1', pool: { min: 2, max: 10 } } });
logger.ready('accepting connections');
logger.success('migration done');
logger.log('plain log line');
const request = logger.withTag('orders');
request.warn('slow request', { durationMs: 1234.5 });
const error = new Error('order lookup failed');
request.error(error);
request.error('request failed', error.stack);
logger.fatal('out of memory');

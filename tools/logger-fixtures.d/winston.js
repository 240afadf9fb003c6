// winston with its npm levels (silly, verbose, http too), in the format named on the command
// line: json (with a timestamp and error stacks, as its documentation shows) or logstash.
'use strict';
const winston = require('winston');

const shape = process.argv[2];
const { combine, timestamp, errors, json, logstash } = winston.format;
const format =
  shape === 'logstash' ? combine(errors({ stack: true }), timestamp(), logstash())
                       : combine(errors({ stack: true }), timestamp(), json());
const logger = winston.createLogger({
  level: 'silly',
  format,
  defaultMeta: { service: 'orders' },
  transports: [new winston.transports.Console()],
});
logger.silly('loading configuration');
logger.debug('configuration read', { path: '/etc/app/config.json' });
logger.verbose('cache warmed', { entries: 512 });
logger.http('GET /orders 200', { status: 200, durationMs: 12.5 });
logger.info('server started', { port: 8080, db: { host: 'db1', pool: { min: 2, max: 10 } } });
const request = logger.child({ requestId: 'r-42' });
request.warn('slow request', { durationMs: 1234.5 });
const cause = new Error('connection refused');
request.error(new Error('order lookup failed', { cause }));

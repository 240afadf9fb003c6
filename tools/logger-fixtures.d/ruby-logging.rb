# The logging gem's JSON layout (Logging.layouts.json): its own levels with a custom one added,
# a mapped diagnostic context, a hash message (one nested value) and an exception, which the
# layout writes as an object with its backtrace.
require 'logging'

Logging.init(:trace, :debug, :info, :notice, :warn, :error, :fatal)
Logging.appenders.stdout('out', layout: Logging.layouts.json(items: %w[timestamp level logger message mdc]))
logger = Logging.logger['orders']
logger.add_appenders('out')
logger.level = :trace

def connect
  raise Errno::ECONNREFUSED, 'db1:5432'
end

def find_order(id)
  connect
rescue SystemCallError
  raise "order #{id} lookup failed"
end

logger.trace('loading configuration')
logger.debug('configuration read')
logger.info(port: 8080, db: { host: 'db1', pool: { min: 2, max: 10 } })
logger.notice('user signed in')
Logging.mdc['request_id'] = 'r-42'
logger.warn('slow request')
begin
  find_order(42)
rescue StandardError => e
  logger.error(e)
end
Logging.mdc.clear
logger.fatal('out of memory')

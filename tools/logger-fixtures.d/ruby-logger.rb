# Ruby's standard Logger with a JSON formatter of the kind its users write: the time, the
# severity label Logger hands the formatter (ANY for UNKNOWN and for levels above it), the
# program name, a message or a hash of fields (one nested), and an exception with its backtrace.
require 'json'
require 'logger'
require 'time'

logger = Logger.new($stdout, progname: 'orders', level: Logger::DEBUG)
logger.formatter = proc do |severity, time, progname, msg|
  entry = { time: time.iso8601(6), severity: severity, progname: progname }
  case msg
  when Exception
    entry.merge!(message: msg.message, error: msg.class.name, backtrace: msg.backtrace)
  when Hash
    entry.merge!(msg)
  else
    entry[:message] = msg.to_s
  end
  JSON.generate(entry) << "\n"
end

def connect
  raise Errno::ECONNREFUSED, 'db1:5432'
end

def find_order(id)
  connect
rescue SystemCallError
  raise "order #{id} lookup failed"
end

logger.debug('configuration read')
logger.info(message: 'server started', port: 8080, db: { host: 'db1', pool: { min: 2, max: 10 } })
logger.warn(message: 'slow request', request_id: 'r-42', duration_ms: 1234.5)
begin
  find_order(42)
rescue StandardError => e
  logger.error(e)
end
logger.fatal('out of memory')
logger.unknown('unknown severity')
logger.add(7, 'severity above UNKNOWN')

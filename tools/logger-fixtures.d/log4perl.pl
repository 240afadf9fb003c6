# Log::Log4perl with a logfmt-style PatternLayout (Debian packages no JSON layout for it): every
# level, a mapped diagnostic context value, and an error whose message is a confess() trace, which
# the layout writes over several lines as it is.
use strict;
use warnings;
use Carp qw(confess);
use Log::Log4perl qw(:levels);

Log::Log4perl->init(\ <<'CONF');
log4perl.rootLogger = ALL, out
log4perl.appender.out = Log::Log4perl::Appender::Screen
log4perl.appender.out.stderr = 0
log4perl.appender.out.layout = Log::Log4perl::Layout::PatternLayout
log4perl.appender.out.layout.ConversionPattern = time=%d{yyyy-MM-dd'T'HH:mm:ss.SSSZ} level=%p logger=%c caller=%F{1}:%L request_id=%X{request_id} msg="%m{chomp}"%n
CONF

sub connect_db { confess "connection refused" }
sub find_order { my ($id) = @_; connect_db(); }

my $logger = Log::Log4perl->get_logger('orders');
$logger->trace('loading configuration');
$logger->debug('configuration read');
$logger->info('server started');
Log::Log4perl::MDC->put('request_id', 'r-42');
$logger->warn('slow request');
eval { find_order(42); 1 } or $logger->error("request failed: $@");
Log::Log4perl::MDC->remove();
$logger->fatal('out of memory');
$logger->log($ALL, 'level ALL');

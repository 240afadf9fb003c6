"""structlog's JSONRenderer with the processors its documentation shows for JSON output (level,
an ISO timestamp, and exceptions as text, or as dicts with the argument "dict"):
every level structlog's stdlib-style filtering logger has, bound values, a nested value and an
exception with its cause."""
import sys

import structlog

processors = [
    structlog.contextvars.merge_contextvars,
    structlog.processors.add_log_level,
    structlog.processors.TimeStamper(fmt="iso"),
]
if len(sys.argv) > 1 and sys.argv[1] == "dict":
    # dict_tracebacks, without the frames' local variables (object addresses, different each run).
    transformer = structlog.tracebacks.ExceptionDictTransformer(show_locals=False)
    processors.append(structlog.processors.ExceptionRenderer(transformer))
else:
    processors.append(structlog.processors.format_exc_info)
processors.append(structlog.processors.JSONRenderer())
structlog.configure(
    processors=processors,
    wrapper_class=structlog.make_filtering_bound_logger(0),
    logger_factory=structlog.PrintLoggerFactory(sys.stdout),
)

log = structlog.get_logger()
log.debug("configuration read", path="/etc/app/config.json")
log.info("server started", port=8080, db={"host": "db1", "pool": {"min": 2, "max": 10}})
request = log.bind(request_id="r-42", route="/orders")
request.warning("slow request", duration_ms=1234.5)
try:
    try:
        raise ConnectionRefusedError("connection refused")
    except OSError as cause:
        raise RuntimeError("order lookup failed") from cause
except RuntimeError:
    request.exception("request failed")
log.critical("out of memory")
log.msg("plain message")

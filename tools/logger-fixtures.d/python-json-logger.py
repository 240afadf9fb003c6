"""The standard logging module through python-json-logger's JsonFormatter, in the variant named on
the command line:
  default   the formatter with a format of the usual attributes (asctime, levelname, name, message)
  levelno   levelname and levelno both, with a timestamp and the logger's own fields renamed
Every standard level (NOTSET too, a record handed to the handlers directly, since a logger never
passes one at level 0 on), a custom level, extra fields (one nested), a child logger, and an
exception with its traceback."""
import logging
import sys

from pythonjsonlogger import jsonlogger

variant = sys.argv[1] if len(sys.argv) > 1 else "default"
handler = logging.StreamHandler(sys.stdout)
if variant == "levelno":
    formatter = jsonlogger.JsonFormatter(
        "%(asctime)s %(levelname)s %(levelno)s %(name)s %(message)s",
        timestamp=True,
        rename_fields={"levelname": "level", "name": "logger"},
    )
else:
    formatter = jsonlogger.JsonFormatter("%(asctime)s %(levelname)s %(name)s %(message)s")
handler.setFormatter(formatter)
root = logging.getLogger()
root.addHandler(handler)
root.setLevel(logging.NOTSET)
logging.addLevelName(25, "NOTICE")

logger = logging.getLogger("orders")
logger.handle(logger.makeRecord("orders", logging.NOTSET, __file__, 0, "level zero", None, None))
logger.debug("configuration read", extra={"path": "/etc/app/config.json"})
logger.info("server started", extra={"port": 8080, "db": {"host": "db1", "pool": {"min": 2, "max": 10}}})
logger.log(25, "user signed in", extra={"user": "alice"})
logging.getLogger("orders.request").warning("slow request", extra={"duration_ms": 1234.5})
try:
    try:
        raise ConnectionRefusedError("connection refused")
    except OSError as cause:
        raise RuntimeError("order lookup failed") from cause
except RuntimeError:
    logger.exception("request failed", extra={"request_id": "r-42"})
logger.critical("out of memory")

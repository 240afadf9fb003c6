"""loguru with serialize=True: each line the formatted text and everything else inside "record".
Every level (TRACE and SUCCESS too), a bound logger, extra fields (one nested) and an exception
with its traceback."""
import sys

from loguru import logger

logger.remove()
logger.add(sys.stdout, serialize=True, level="TRACE", backtrace=False, diagnose=False)
logger.trace("loading configuration")
logger.debug("configuration read", path="/etc/app/config.json")
logger.info("server started", port=8080, db={"host": "db1", "pool": {"min": 2, "max": 10}})
logger.success("migration done")
request = logger.bind(request_id="r-42")
request.warning("slow request", duration_ms=1234.5)
try:
    try:
        raise ConnectionRefusedError("connection refused")
    except OSError as cause:
        raise RuntimeError("order lookup failed") from cause
except RuntimeError:
    request.exception("request failed")
logger.critical("out of memory")

// logback through logstash-logback-encoder's LogstashEncoder (logback 1.2 has no JSON output of
// its own): every level, an MDC value, structured arguments (one nested), and an exception with
// its cause.
import static net.logstash.logback.argument.StructuredArguments.kv;

import java.util.LinkedHashMap;
import java.util.Map;
import org.slf4j.Logger;
import org.slf4j.LoggerFactory;
import org.slf4j.MDC;

public final class LogbackFixture {
  private LogbackFixture() {}

  private static void connect() throws java.net.ConnectException {
    throw new java.net.ConnectException("connection refused");
  }

  private static void findOrder(int id) {
    try {
      connect();
    } catch (java.net.ConnectException e) {
      throw new IllegalStateException("order " + id + " lookup failed", e);
    }
  }

  public static void main(String[] args) {
    Logger logger = LoggerFactory.getLogger("orders");
    logger.trace("loading configuration");
    logger.debug("configuration read {}", kv("path", "/etc/app/config.json"));
    Map<String, Object> pool = new LinkedHashMap<>();
    pool.put("min", 2);
    pool.put("max", 10);
    Map<String, Object> db = new LinkedHashMap<>();
    db.put("host", "db1");
    db.put("pool", pool);
    logger.info("server started {} {}", kv("port", 8080), kv("db", db));
    MDC.put("requestId", "r-42");
    logger.warn("slow request {}", kv("durationMs", 1234.5));
    try {
      findOrder(42);
    } catch (IllegalStateException e) {
      logger.error("request failed", e);
    }
    MDC.clear();
    ((ch.qos.logback.classic.LoggerContext) LoggerFactory.getILoggerFactory()).stop();
  }
}

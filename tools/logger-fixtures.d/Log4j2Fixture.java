// log4j2 through the JsonLayout of the configuration file given to the JVM: every level (a custom
// one, and ALL and OFF, which log4j2 writes too), a thread-context value, a map message written as
// a nested JSON object, and an exception with its cause.
import java.util.LinkedHashMap;
import java.util.Map;
import org.apache.logging.log4j.Level;
import org.apache.logging.log4j.LogManager;
import org.apache.logging.log4j.Logger;
import org.apache.logging.log4j.ThreadContext;
import org.apache.logging.log4j.message.ObjectMessage;

public final class Log4j2Fixture {
  private Log4j2Fixture() {}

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
    Logger logger = LogManager.getLogger("orders");
    logger.trace("loading configuration");
    logger.debug("configuration read from {}", "/etc/app/config.json");
    logger.info("server started on port {}", 8080);
    Map<String, Object> pool = new LinkedHashMap<>();
    pool.put("min", 2);
    pool.put("max", 10);
    Map<String, Object> db = new LinkedHashMap<>();
    db.put("host", "db1");
    db.put("pool", pool);
    logger.info(new ObjectMessage(db));
    logger.log(Level.forName("NOTICE", 350), "user signed in");
    ThreadContext.put("requestId", "r-42");
    logger.warn("slow request: {} ms", 1234.5);
    try {
      findOrder(42);
    } catch (IllegalStateException e) {
      logger.error("request failed", e);
    }
    ThreadContext.clearAll();
    logger.fatal("out of memory");
    logger.log(Level.ALL, "level ALL");
    logger.log(Level.OFF, "level OFF");
  }
}

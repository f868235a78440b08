// The PostgreSQL term store against a real server started for this test by
// scripts/with_postgres.sh (TESQ_TEST_PG_URI and friends): lookups with the
// word bound as a parameter, imports that replace or merge all or nothing,
// snapshots that never mix two tables, imports taking turns, the change
// counter, and every failure of the server answered within the time limit,
// reported once and recovered from by itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include <algorithm>

#include "pg_store.h"
#include "pg_support.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

// Runs SQL as the superuser of the test server.
void Sql(const std::string &sql) { karvel_test::Pg_Sql(karvel_test::Env("TESQ_TEST_PG_URI"), sql); }

Rows Export(const std::string &uri) {
  Rows rows;
  std::string error;
  EXPECT_TRUE(karvel::Pg_Export(
      uri,
      [&](const std::string &w, const std::string &l) {
        rows.emplace_back(w, l);
        return true;
      },
      &error))
      << error;
  return rows;
}

double Milliseconds_Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using karvel_test::Env;
using karvel_test::Pg_Ctl;

class Pg_Store_Test : public testing::Test {
 protected:
  void SetUp() override {
    uri_ = Env("TESQ_TEST_PG_URI");
    ASSERT_FALSE(uri_.empty()) << "run under scripts/with_postgres.sh";
    Sql("DROP TABLE IF EXISTS \"420_DIC\", \"420_DIC_VERSION\" CASCADE");
  }
  std::string uri_;
};

TEST_F(Pg_Store_Test, LookupsBindTheWordAsAParameter) {
  const std::string hostile = "x'; DROP TABLE \"420_DIC\"; --";
  std::string error;
  ASSERT_TRUE(karvel::Pg_Import(uri_, {{"计算机科学", "主题词"}, {hostile, "刊名"}, {"a\\b\tc", "l"}}, true, &error))
      << error;
  karvel::Pg_Store store(uri_);
  struct Case {
    std::string word;
    bool want_word;
    karvel::Pg_Answer answer;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"计算机科学", false, karvel::Pg_Answer::kFound, "主题词"},
      {"计算机科学", true, karvel::Pg_Answer::kFound, "计算机科学"},
      {hostile, false, karvel::Pg_Answer::kFound, "刊名"},
      {"a\\b\tc", false, karvel::Pg_Answer::kFound, "l"},
      {"计算机", false, karvel::Pg_Answer::kMissing, ""},
      {"' OR '1'='1", false, karvel::Pg_Answer::kMissing, ""},
  };
  for (const Case &c : cases) {
    std::string value;
    EXPECT_EQ(store.Find(c.word, c.want_word, &value), c.answer) << c.word;
    if (c.answer == karvel::Pg_Answer::kFound) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
  EXPECT_EQ(Export(uri_).size(), 3u) << "the table is intact";
}

TEST_F(Pg_Store_Test, ImportsReplaceOrMergeAllOrNothing) {
  std::string error;
  ASSERT_TRUE(karvel::Pg_Import(uri_, {{"甲", "一"}, {"乙", "二"}}, true, &error)) << error;
  ASSERT_TRUE(karvel::Pg_Import(uri_, {{"乙", "新二"}, {"丙", "三"}, {"丙", "新三"}}, false, &error)) << error;
  EXPECT_EQ(Export(uri_), (Rows{{"丙", "新三"}, {"乙", "新二"}, {"甲", "一"}})) << "merged; the last label wins";
  // Bytes that are not UTF-8 fail the copy: nothing of the import stays.
  EXPECT_FALSE(karvel::Pg_Import(uri_, {{"丁", "四"}, {"\xFF\xFE", "bad"}}, true, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Export(uri_).size(), 3u);
  ASSERT_TRUE(karvel::Pg_Import(uri_, {{"丁", "四"}}, true, &error)) << error;
  EXPECT_EQ(Export(uri_), (Rows{{"丁", "四"}})) << "replaced";
}

TEST_F(Pg_Store_Test, ASnapshotSeesTheOldTableOrTheNewNeverAMixture) {
  Rows old_rows, new_rows;
  for (int n = 0; n < 2000; ++n) {
    old_rows.emplace_back("w" + std::to_string(n), "old");
    new_rows.emplace_back("w" + std::to_string(n), "new");
  }
  std::string error;
  ASSERT_TRUE(karvel::Pg_Import(uri_, old_rows, true, &error)) << error;
  std::atomic<bool> done{false};
  std::thread importer([&] {
    std::string e;
    for (int round = 0; round < 6; ++round) karvel::Pg_Import(uri_, round % 2 == 0 ? new_rows : old_rows, true, &e);
    done = true;
  });
  karvel::Pg_Store store(uri_);
  int scans = 0, mixed = 0, partial = 0;
  while (!done) {
    size_t olds = 0, news = 0;
    std::string stamp;
    ASSERT_EQ(store.Scan([&](const std::string &, const std::string &l) { (l == "old" ? olds : news) += 1; },
                         &stamp),
              karvel::Pg_Answer::kFound);
    ++scans;
    mixed += olds != 0 && news != 0;
    partial += olds + news != old_rows.size();
  }
  importer.join();
  EXPECT_GT(scans, 0);
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(partial, 0);
}

// A change committed after the stamp is read and before the rows are is in
// neither: the copy's stamp and rows belong to one snapshot.
TEST_F(Pg_Store_Test, TheStampAndTheRowsOfAScanAreOneSnapshot) {
  std::string error;
  ASSERT_TRUE(karvel::Pg_Import(uri_, {{"甲", "old"}}, true, &error)) << error;
  karvel::Pg_Store store(uri_);
  std::string before;
  ASSERT_EQ(store.Stamp(&before), karvel::Pg_Answer::kFound);
  Rows seen;
  std::string stamp;
  ASSERT_EQ(store.Scan([&](const std::string &w, const std::string &l) { seen.emplace_back(w, l); }, &stamp, nullptr,
                       [&] { ASSERT_TRUE(karvel::Pg_Import(uri_, {{"甲", "new"}}, true, &error)) << error; }),
            karvel::Pg_Answer::kFound);
  EXPECT_EQ(stamp, before) << "the stamp read before the change";
  EXPECT_EQ(seen, (Rows{{"甲", "old"}})) << "so the rows from before it too";
  std::string after;
  ASSERT_EQ(store.Stamp(&after), karvel::Pg_Answer::kFound);
  EXPECT_NE(after, before);
}

// Each way the table can stop being followable: reported once, lookups
// answer as the table does (never backing off), and the stamp is back once
// the table is mended.
TEST_F(Pg_Store_Test, ATableThatCannotBeFollowedIsReportedAndLookupsStillAnswer) {
  struct Fault {
    const char *name;
    const char *break_sql;
    const char *mend_sql;
    karvel::Pg_Answer lookup;  // of a stored word, meanwhile
    const char *said;
  };
  const Fault faults[] = {
      {"no counter row", "DELETE FROM \"420_DIC_VERSION\"", "INSERT INTO \"420_DIC_VERSION\" VALUES (7)",
       karvel::Pg_Answer::kFound, "holds no row"},
      {"two counter rows", "INSERT INTO \"420_DIC_VERSION\" VALUES (3)",
       "DELETE FROM \"420_DIC_VERSION\"; INSERT INTO \"420_DIC_VERSION\" VALUES (1000)", karvel::Pg_Answer::kFound,
       "holds 2 rows"},
      {"counter table renamed", "ALTER TABLE \"420_DIC_VERSION\" RENAME TO v_old",
       "ALTER TABLE v_old RENAME TO \"420_DIC_VERSION\"", karvel::Pg_Answer::kFound, "420_DIC_VERSION"},
      {"table renamed", "ALTER TABLE \"420_DIC\" RENAME TO t_old", "ALTER TABLE t_old RENAME TO \"420_DIC\"",
       karvel::Pg_Answer::kBroken, "420_DIC"},
      {"label column dropped", "ALTER TABLE \"420_DIC\" DROP COLUMN \"附加信息\"",
       "ALTER TABLE \"420_DIC\" ADD COLUMN \"附加信息\" text NOT NULL DEFAULT '一'", karvel::Pg_Answer::kBroken,
       "附加信息"},
  };
  std::string error;
  ASSERT_TRUE(karvel::Pg_Import(uri_, {{"甲", "一"}}, true, &error)) << error;
  karvel::Pg_Store store(uri_, 2000);
  for (const Fault &fault : faults) {
    SCOPED_TRACE(fault.name);
    std::string stamp, value;
    ASSERT_EQ(store.Stamp(&stamp), karvel::Pg_Answer::kFound);
    testing::internal::CaptureStderr();
    Sql(fault.break_sql);
    std::string broken;
    EXPECT_EQ(store.Stamp(&broken), karvel::Pg_Answer::kBroken);
    EXPECT_EQ(store.Stamp(&broken), karvel::Pg_Answer::kBroken);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(store.Find("甲", false, &value), fault.lookup);
    Sql(fault.mend_sql);
    EXPECT_EQ(store.Find("甲", false, &value), karvel::Pg_Answer::kFound) << "no back-off";
    EXPECT_EQ(store.Stamp(&stamp), karvel::Pg_Answer::kFound);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(fault.said), std::string::npos) << said;
    EXPECT_EQ(said.find("unavailable"), std::string::npos) << said;
    const size_t first = said.find("cannot be used");
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 2) << "once per call that meets it: " << said;
  }
}

// A lookup held up past the deadline by a lock on the table is one slow
// answer, not an outage: the next lookup is tried at once.
TEST_F(Pg_Store_Test, OneSlowLookupDoesNotPutTheStoreIntoBackOff) {
  std::string error;
  ASSERT_TRUE(karvel::Pg_Import(uri_, {{"甲", "一"}}, true, &error)) << error;
  karvel::Pg_Store store(uri_, 200);
  std::string value;
  ASSERT_EQ(store.Find("甲", false, &value), karvel::Pg_Answer::kFound);
  PGconn *locker = PQconnectdb(uri_.c_str());
  ASSERT_EQ(PQstatus(locker), CONNECTION_OK);
  PQclear(PQexec(locker, "BEGIN; LOCK TABLE \"420_DIC\" IN ACCESS EXCLUSIVE MODE"));
  EXPECT_EQ(store.Find("甲", false, &value), karvel::Pg_Answer::kUnavailable) << "held up by the lock";
  PQclear(PQexec(locker, "ROLLBACK"));
  PQfinish(locker);
  EXPECT_EQ(store.Find("甲", false, &value), karvel::Pg_Answer::kFound);
}

TEST(Pg_Redaction, APasswordIsHiddenWhateverItHolds) {
  struct Case {
    const char *uri, *shown;
  };
  const Case cases[] = {
      {"postgresql://tesq:Sec?r3tPw@127.0.0.1:5432/tesq", "postgresql://tesq:***@127.0.0.1:5432/tesq"},
      {"postgresql://tesq:Sec/r3tPw@127.0.0.1:5432/tesq", "postgresql://tesq:***@127.0.0.1:5432/tesq"},
      {"postgresql://tesq:Sec@r3tPw@127.0.0.1/tesq", "postgresql://tesq:***@127.0.0.1/tesq"},
      {"postgresql://tesq:Secr3t%zzPw@127.0.0.1/tesq", "postgresql://tesq:***@127.0.0.1/tesq"},
      {"postgres://tesq@127.0.0.1/tesq?password=pw&sslmode=disable",
       "postgres://tesq@127.0.0.1/tesq?password=***&sslmode=disable"},
      {"postgresql://127.0.0.1:5432/tesq", "postgresql://127.0.0.1:5432/tesq"},
      {"postgresql://tesq@127.0.0.1/tesq", "postgresql://tesq@127.0.0.1/tesq"},
  };
  for (const Case &c : cases) EXPECT_EQ(karvel::Redacted_Uri(c.uri), c.shown) << c.uri;
  const std::string uri = "postgresql://tesq:Sec@r3tPw@127.0.0.1/tesq";
  EXPECT_EQ(karvel::Scrubbed(uri, "could not translate host name \"r3tPw@127.0.0.1\" to address"),
            "could not translate host name \"***@127.0.0.1\" to address");
  EXPECT_EQ(karvel::Scrubbed("postgresql://u:Secr3t%zzPw@h/d", "invalid percent-encoded token: \"Secr3t%zzPw\""),
            "invalid percent-encoded token: \"***\"");
  EXPECT_EQ(karvel::Scrubbed(uri, "no password here"), "no password here");
}

// libpq's own messages about a URI it cannot take quote parts of it.
TEST_F(Pg_Store_Test, LibpqMessagesAreReportedWithoutThePassword) {
  const std::string port = Env("TESQ_TEST_PG_PORT");
  const std::string uris[] = {
      "postgresql://tesq:Sec@r3tPw@127.0.0.1:" + port + "/tesq",
      "postgresql://tesq:Secr3t%zzPw@127.0.0.1:" + port + "/tesq",
      "postgresql://tesq:Sec?r3tPw@127.0.0.1:" + port + "/tesq",
  };
  for (const std::string &uri : uris) {
    testing::internal::CaptureStderr();
    karvel::Pg_Store store(uri);
    std::string value, error;
    EXPECT_EQ(store.Find("甲", false, &value), karvel::Pg_Answer::kUnavailable);
    EXPECT_FALSE(karvel::Pg_Import(uri, {{"甲", "一"}}, false, &error));
    const std::string said = testing::internal::GetCapturedStderr() + error;
    EXPECT_EQ(said.find("r3tPw"), std::string::npos) << said;
    EXPECT_EQ(said.find("Secr3t"), std::string::npos) << said;
  }
}

TEST_F(Pg_Store_Test, ConcurrentImportsIntoANewDatabaseTakeTurns) {
  std::vector<std::thread> importers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    importers.emplace_back([&, t] {
      Rows rows;
      for (int n = 0; n < 500; ++n) rows.emplace_back("t" + std::to_string(t) + "-" + std::to_string(n), "x");
      std::string error;
      if (!karvel::Pg_Import(uri_, rows, false, &error)) failures += 1;
    });
  }
  for (std::thread &t : importers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Export(uri_).size(), 2000u) << "no import lost";
}

TEST_F(Pg_Store_Test, EveryChangeRaisesTheCounter) {
  std::string error;
  ASSERT_TRUE(karvel::Pg_Create_Schema(uri_, &error)) << error;
  ASSERT_TRUE(karvel::Pg_Create_Schema(uri_, &error)) << "again, on a database that has it: " << error;
  karvel::Pg_Store store(uri_);
  int64_t before = 0, after_import = 0, after_edit = 0, after_nothing = 0;
  std::string stamp;
  ASSERT_EQ(store.Stamp(&stamp, &before), karvel::Pg_Answer::kFound);
  ASSERT_TRUE(karvel::Pg_Import(uri_, {{"甲", "一"}}, false, &error)) << error;
  ASSERT_EQ(store.Stamp(&stamp, &after_import), karvel::Pg_Answer::kFound);
  Sql("UPDATE \"420_DIC\" SET \"附加信息\" = '改' WHERE \"词\" = '甲'");
  ASSERT_EQ(store.Stamp(&stamp, &after_edit), karvel::Pg_Answer::kFound);
  ASSERT_EQ(store.Stamp(&stamp, &after_nothing), karvel::Pg_Answer::kFound);
  EXPECT_GT(after_import, before);
  EXPECT_GT(after_edit, after_import) << "an edit by hand counts too";
  EXPECT_EQ(after_nothing, after_edit);
  std::string value;
  EXPECT_EQ(store.Find("甲", false, &value), karvel::Pg_Answer::kFound);
  EXPECT_EQ(value, "改");
}

TEST_F(Pg_Store_Test, AWrongPasswordIsUnavailableAndReportedWithoutThePassword) {
  const std::string bad = Env("TESQ_TEST_PG_BAD_URI");
  karvel::Pg_Store store(bad);
  testing::internal::CaptureStderr();
  std::string value;
  EXPECT_EQ(store.Find("甲", false, &value), karvel::Pg_Answer::kUnavailable);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(store.Find("甲", false, &value), karvel::Pg_Answer::kUnavailable);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("password authentication failed"), std::string::npos) << said;
  const std::string password = bad.substr(bad.find(":wrong-") + 1, bad.find('@') - bad.find(":wrong-") - 1);
  EXPECT_EQ(said.find(password), std::string::npos) << said;
  EXPECT_EQ(said.find("unavailable"), said.rfind("unavailable")) << "reported once: " << said;
}

// The server stopped, killed, paused and restarted under lookups: every
// call ends within the time limit (with room for a loaded machine), each
// outage and each recovery is reported once, and lookups find the word
// again by themselves once the server is back.
TEST_F(Pg_Store_Test, OutagesAreBoundedReportedOnceAndRecoveredFrom) {
  std::string error;
  ASSERT_TRUE(karvel::Pg_Import(uri_, {{"甲", "一"}}, true, &error)) << error;
  karvel::Pg_Store store(uri_, 200);
  std::string value;
  ASSERT_EQ(store.Find("甲", false, &value), karvel::Pg_Answer::kFound);

  struct Fault {
    const char *what;
    std::function<void()> break_it;
    std::function<void()> mend_it;
  };
  const std::vector<Fault> faults = {
      {"stopped", [] { Pg_Ctl("stop -m fast"); }, [] { Pg_Ctl("start"); }},
      {"killed", [] { kill(karvel_test::Pg_Server_Pid(), SIGKILL); std::this_thread::sleep_for(std::chrono::milliseconds(300)); },
       [] { Pg_Ctl("start"); }},
      {"paused", [] { karvel_test::Pg_Signal_Server(SIGSTOP); }, [] { karvel_test::Pg_Signal_Server(SIGCONT); }},
  };
  for (const Fault &fault : faults) {
    testing::internal::CaptureStderr();
    fault.break_it();
    double longest = 0;
    for (int n = 0; n < 20; ++n) {
      const Clock::time_point start = Clock::now();
      const karvel::Pg_Answer answer = store.Find("甲", false, &value);
      longest = std::max(longest, Milliseconds_Since(start));
      EXPECT_NE(answer, karvel::Pg_Answer::kMissing) << fault.what;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fault.mend_it();
    const Clock::time_point mended = Clock::now();
    karvel::Pg_Answer answer = karvel::Pg_Answer::kUnavailable;
    while (answer != karvel::Pg_Answer::kFound && Milliseconds_Since(mended) < 10000) {
      answer = store.Find("甲", false, &value);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, karvel::Pg_Answer::kFound) << fault.what << ": recovered";
    EXPECT_LT(longest, 1000) << fault.what << ": the longest call, in ms";
    EXPECT_NE(said.find("unavailable"), std::string::npos) << fault.what << ": " << said;
    EXPECT_EQ(said.find("unavailable"), said.rfind("unavailable")) << fault.what << ": once: " << said;
    EXPECT_NE(said.find("answers again"), std::string::npos) << fault.what << ": " << said;
    EXPECT_EQ(said.find("answers again"), said.rfind("answers again")) << fault.what << ": once: " << said;
    std::printf("%-8s longest call %.0f ms, found again %.0f ms after the server was back\n", fault.what, longest,
                Milliseconds_Since(mended));
  }
}

}  // namespace

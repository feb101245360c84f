// A program killed in the middle of an index update or of placing an
// account: the next opening of the files finishes or undoes it, so that the
// tree is byte for byte what it was or the account whole.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "accounts/pwfile.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "tests/support/stop_point.h"
#include "users_fixture.h"

namespace {

// Run `step` in a child that stops at `stop`; true when the child was
// stopped there (killed), false when it ran to the end.
bool killed_at(const std::string& stop, const std::function<void()>& step) {
  pid_t pid = fork();
  if (pid == 0) {
    stop_at(stop);
    try {
      step();
    } catch (...) {
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

int find(const std::string& name) {
  std::string key = name;
  return findpw(key);
}

std::string name_of(int i) {
  char buf[8];
  snprintf(buf, sizeof buf, "u%02d", i);
  return buf;
}

}  // namespace

TEST_F(Users, AnIndexUpdateKilledAtAnyNodeWriteIsRolledBackWhole) {
  set_file_sharing(true);
  set_pw_sync(true);
  // Three levels, with full and nearly full nodes on the way down.
  for (int i = 0; i < 90; ++i) add_account(name_of(i * 37 % 90));
  const std::string before = read("admin/index");
  int most_writes = 0, rollbacks = 0;
  auto each_kill = [&](const std::function<void()>& update, const std::string& what) {
    int n = 1;
    for (; killed_at("index-write:" + std::to_string(n), update); ++n) {
      ASSERT_TRUE(exists(index_undo_path())) << what << " killed at write " << n;
      // A lookup (a shared opening) or a walk settles it.
      if (n % 2)
        EXPECT_GT(find(name_of(45)), 0) << what;
      else
        EXPECT_EQ(walk_names().size(), 90u) << what;
      ASSERT_EQ(read("admin/index"), before) << what << " killed at write " << n;
      EXPECT_FALSE(exists(index_undo_path()));
      ++rollbacks;
    }
    // Run whole, the update leaves no journal; then the tree is put back.
    EXPECT_FALSE(exists(index_undo_path())) << what;
    most_writes = std::max(most_writes, n - 1);
    write("admin/index", before);
  };
  for (int i = 0; i < 90; i += 6) {
    std::string key = name_of(i) + "x";
    each_kill(
        [&] {
          std::string k = key;
          addpw(k, 5);
        },
        "adding " + key);
    std::string gone = name_of(i);
    each_kill(
        [&] {
          std::string k = gone;
          deletepw(k);
        },
        "deleting " + gone);
  }
  // Some insertion split a node below the root (parent, right half, left
  // half, adopted sons).
  EXPECT_GE(most_writes, 4);
  EXPECT_GT(rollbacks, 30);
  for (int i = 0; i < 90; ++i) EXPECT_GT(find(name_of(i)), 0) << name_of(i);
}

TEST_F(Users, APlacementKilledAtAnyStepIsFinishedOrUndoneByTheNextWriter) {
  set_file_sharing(true);
  set_pw_sync(true);
  // A full root: placing the tenth name splits it.
  for (int i = 0; i < 9; ++i) add_account(name_of(i));
  pwrec harry;
  strcpy(harry.pw_name, "Harry");
  strcpy(harry.pw_identity, "Hasty Harry");
  const std::string index_before = read("admin/index"), password_before = read("admin/password");
  // Between the record and the name; in the root's split (the two halves
  // appended, the new root written); before the name's own leaf is
  // written; after the name is in.
  const char* stops[] = {"placed-record", "index-write:1", "index-write:2", "index-write:3", "placed-index"};
  for (const char* stop : stops) {
    for (bool by_new_signup : {false, true}) {
      SCOPED_TRACE(std::string(stop) + (by_new_signup ? ", then a new signup" : ", then recovery"));
      write("admin/index", index_before);
      write("admin/password", password_before);
      int slot = initpw("rb");
      closepwfile();
      ASSERT_TRUE(killed_at(stop, [&] {
        pwrec rec = harry;
        placepw(rec);
      }));
      ASSERT_TRUE(exists(placement_note_path()));
      bool kept = strcmp(stop, "placed-index") == 0;
      if (by_new_signup) {
        // The same name signed up again: the half-made one is settled first,
        // and there is never a second record of the name.
        pwrec again = harry;
        int placed = placepw(again);
        EXPECT_EQ(placed, kept ? pw_key_exists : slot + 1);
        if (!kept) {
          EXPECT_EQ(find("harry"), slot + 1);
        }
      } else {
        EXPECT_EQ(placepw_recover(), 1);
        EXPECT_EQ(find("harry"), kept ? slot : 0);
        if (!kept) {
          EXPECT_EQ(read("admin/index"), index_before);
        }
      }
      EXPECT_FALSE(exists(placement_note_path()));
      EXPECT_FALSE(exists(index_undo_path()));
      pwrec_ptr rec = loadpw(slot);
      ASSERT_TRUE(rec);
      if (kept) {
        EXPECT_STREQ(rec->pw_name, "Harry");
        EXPECT_STREQ(rec->pw_identity, "Hasty Harry");
      } else {
        EXPECT_STREQ(rec->pw_name, "");  // blanked
        EXPECT_STREQ(rec->pw_identity, "");
      }
      for (int i = 0; i < 9; ++i) EXPECT_GT(find(name_of(i)), 0) << name_of(i);
    }
  }
  EXPECT_EQ(placepw_recover(), 0);
}

TEST_F(Users, ANoteOfAProcessStillRunningIsLeftAloneWithoutLocks) {
  add_account("u01");
  set_pw_tool_mode(true);
  // As pwkeep sees it while a node is placing an account (our parent runs).
  write("admin/password.placing", std::to_string(getppid()) + " 2 Harry\n");
  EXPECT_EQ(placepw_recover(), -1);
  EXPECT_TRUE(exists(placement_note_path()));
  // A note cut short was never followed by a write: it is just removed.
  write("admin/password.placing", "12");
  EXPECT_EQ(placepw_recover(), 1);
  EXPECT_FALSE(exists(placement_note_path()));
  EXPECT_EQ(find("u01"), 1);
}

TEST_F(Users, WithoutItsNoteNothingIsPlaced) {
  add_account("u01");
  ASSERT_EQ(mkdir(placement_note_path().c_str(), 0755), 0);  // the note cannot be written
  pwrec rec;
  strcpy(rec.pw_name, "Harry");
  EXPECT_EQ(placepw(rec), pw_write_failed);
  EXPECT_EQ(initpw("rb"), 2);
  closepwfile();
  EXPECT_EQ(find("harry"), 0);
  rmdir(placement_note_path().c_str());
  EXPECT_EQ(placepw(rec), 2);
  EXPECT_EQ(find("harry"), 2);
}

TEST_F(Users, ADeletionKilledAtAnyStepIsFinishedByTheNextWriter) {
  set_file_sharing(true);
  set_pw_sync(true);
  // Three nodes: taking a name out of a leaf rebalances the tree.
  for (int i = 0; i < 12; ++i) add_account(name_of(i));
  const std::string victim = name_of(4);
  int slot = find(victim);
  {
    pwrec_ptr rec = loadpw(slot);
    strcpy(rec->pw_identity, "Doomed Dora");
    ASSERT_TRUE(savepw(*rec));
  }
  const std::string index_before = read("admin/index"), password_before = read("admin/password");
  // What a deletion left alone leaves: the settled files must be these, byte for byte.
  ASSERT_EQ(removepw(victim), slot);
  EXPECT_FALSE(exists(placement_note_path()));
  const std::string index_after = read("admin/index"), password_after = read("admin/password");
  EXPECT_EQ(password_after[slot * pwrec_size], '\0');
  EXPECT_EQ(password_after.substr(slot * pwrec_size + 1, 2), "04");  // marked as killpw marks
  EXPECT_NE(index_after, index_before);

  enum settler { recovery, next_deletion, next_placement };
  auto kill_and_settle = [&](const std::string& stop, settler by) {
    SCOPED_TRACE(stop + " settled by " + std::to_string(by));
    write("admin/index", index_before);
    write("admin/password", password_before);
    ASSERT_TRUE(killed_at(stop, [&] { removepw(victim); }));
    ASSERT_TRUE(exists(placement_note_path()));
    // Before it is settled a login meets either the whole account or none,
    // never a name leading to a deleted record.
    int found = find(victim);
    if (found) {
      EXPECT_EQ(found, slot);
      pwrec_ptr rec = loadpw(slot);
      ASSERT_TRUE(rec);
      EXPECT_STREQ(rec->pw_name, "u04");
    }
    switch (by) {
      case recovery:
        EXPECT_EQ(placepw_recover(), 1);
        EXPECT_EQ(read("admin/index"), index_after);
        EXPECT_EQ(read("admin/password"), password_after);
        break;
      case next_deletion: EXPECT_EQ(removepw(name_of(9)), 10); break;
      case next_placement: {
        pwrec rec;
        strcpy(rec.pw_name, "Harry");
        EXPECT_EQ(placepw(rec), 13);
        EXPECT_EQ(find("harry"), 13);
        break;
      }
    }
    EXPECT_FALSE(exists(placement_note_path()));
    EXPECT_FALSE(exists(index_undo_path()));
    EXPECT_EQ(find(victim), 0);
    pwrec_ptr rec = loadpw(slot);
    ASSERT_TRUE(rec);
    EXPECT_STREQ(rec->pw_name, "");
    EXPECT_STREQ(rec->pw_identity, "Doomed Dora");  // only the mark, as killpw
    for (int i = 0; i < 12; ++i) {
      if (i == 4 || (by == next_deletion && i == 9)) continue;
      EXPECT_EQ(find(name_of(i)), i + 1) << name_of(i);
    }
  };
  int writes = 0;
  for (settler by : {recovery, next_deletion, next_placement}) {
    kill_and_settle("removal-noted", by);
    for (int n = 1;; ++n) {
      write("admin/index", index_before);
      write("admin/password", password_before);
      if (!killed_at("index-write:" + std::to_string(n), [&] { removepw(victim); })) break;
      writes = std::max(writes, n);
      kill_and_settle("index-write:" + std::to_string(n), by);
    }
    kill_and_settle("removed-index", by);
    kill_and_settle("removed-record", by);
  }
  EXPECT_GE(writes, 2);
  EXPECT_EQ(placepw_recover(), 0);
}

TEST_F(Users, ANameLeadingToADeletedRecordIsTakenOutWhole) {
  // As a deletion in the old order (record first) cut off in between left it.
  add_account("u01");
  int slot = add_account("u02");
  ASSERT_EQ(killpw("u02"), slot);
  EXPECT_EQ(find("u02"), slot);
  EXPECT_EQ(removepw("U02"), slot);
  EXPECT_EQ(find("u02"), 0);
  EXPECT_EQ(find("u01"), 1);
  EXPECT_EQ(removepw("u02"), 0);  // no such user
  EXPECT_EQ(removepw(""), 0);
  EXPECT_FALSE(exists(placement_note_path()));
}

TEST_F(Users, WithoutItsNoteNothingIsDeleted) {
  int slot = add_account("u01");
  ASSERT_EQ(mkdir(placement_note_path().c_str(), 0755), 0);
  EXPECT_EQ(removepw("u01"), pw_write_failed);
  EXPECT_EQ(find("u01"), slot);
  rmdir(placement_note_path().c_str());
  EXPECT_EQ(removepw("u01"), slot);
  EXPECT_EQ(find("u01"), 0);
}

TEST_F(Users, ADeletionNoteCutShortDeletesNothing) {
  add_account("u01");
  int slot = add_account("Dora");  // the record's name is not the key
  ASSERT_TRUE(killed_at("removal-noted", [] { removepw("dora"); }));
  const std::string note = read("admin/password.placing");
  ASSERT_EQ(note.substr(note.find('\n')), "\ndelete\n");
  const std::string first_line = note.substr(0, note.find('\n') + 1);
  // Cut in its second line, or after its first (where it reads as the
  // placement of a whole account): no write followed it.
  for (const std::string& cut : {first_line + "del", first_line}) {
    write("admin/password.placing", cut);
    EXPECT_EQ(placepw_recover(), 1);
    EXPECT_FALSE(exists(placement_note_path()));
    EXPECT_EQ(find("dora"), slot);
    pwrec_ptr rec = loadpw(slot);
    EXPECT_STREQ(rec->pw_name, "Dora");
  }
  write("admin/password.placing", note);
  EXPECT_EQ(placepw_recover(), 1);
  EXPECT_EQ(find("dora"), 0);
  EXPECT_EQ(find("u01"), 1);
  EXPECT_EQ(loadpw(slot)->pw_name[0], '\0');
}

/*
 * Stores film, print and camera profiles in SQLite files, each record as a MessagePack blob beside
 * plain columns that queries can filter and sort on without decoding it. Public calls take the
 * store's mutex, open a database connection of their own and turn exceptions into an Error or an
 * empty result. A writable store brings its file up to date in the constructor, before other calls
 * arrive. Film writes end by renumbering the listed rows, and print stores reuse the film code
 * with another file name. Lookups by id go through a 64-bit hash of the id, so written and
 * searched hashes must come from the same function.
 */
#include "kopravel/platform/ProfileStorage.h"

#include <ctime>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "Sqlite.h"
#include "kopravel/Hash.h"
#include "kopravel/LutXmpFile.h"
#include "kopravel/platform/Platform.h"

namespace kopravel::platform {

// The result is saved in the "hash" columns, so a different function here would make existing rows
// unfindable. PrintMediaList hashes its ids the same way.
std::uint64_t profile_id_hash(const std::string& id) { return fnv1a64(id); }

namespace {

using nlohmann::json;
using sqlite::Database;
using sqlite::Statement;

// Stamped on rows by write_profile, which also rewrites a row carrying a lower number even when
// its revision has not changed. Raising it therefore makes existing film rows due for replacement
// at their next put.
constexpr std::int32_t kDataVersion = 1100;

// SQLite integers are signed 64-bit, so the bits are kept and the upper half of the hash range
// turns negative: a hash with all bits set is stored as -1. Casting back on reading restores it.
// Equality and grouping work on the signed form, while its numeric order means nothing.
std::int64_t as_column(std::uint64_t hash) { return static_cast<std::int64_t>(hash); }

// Only the variable's presence counts, so setting it to "0" also turns the mode on. Film listings
// ask again on each call, whereas a camera store keeps the answer from its construction.
bool test_mode_now() { return std::getenv("KOPRAVEL_TEST_MODE_PROFILES") != nullptr; }

// Records nest a few levels; the MessagePack reader calls itself once per level, so a damaged
// blob of array or map headers would run the host out of stack before it failed.
constexpr std::size_t kMaxRecordDepth = 64;

// Builds the JSON tree while counting open arrays and objects. sax_parse is a template on the
// handler type, so it calls the methods declared here, which hide those of the base; passing the
// object as a Base pointer would skip the depth check.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    using Base = nlohmann::detail::json_sax_dom_parser<json>;
    // With exceptions on, damaged data throws from inside the parser. A false result from
    // sax_parse then means that the depth limit was reached, which is what decode_blob reports.
    explicit BoundedDomParser(json& result) : Base(result, /*allow_exceptions=*/true) {}

    // The level is counted before the base class adds a node, so nothing is built for a refused
    // level.
    bool start_object(std::size_t size) { return enter() && Base::start_object(size); }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool start_array(std::size_t size) { return enter() && Base::start_array(size); }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }

private:
    // Level 64 is accepted and level 65 returns false, which stops the parse. The count is left
    // one too high at that point, which does not matter because a parser serves a single blob.
    bool enter() { return ++depth_ <= kMaxRecordDepth; }
    std::size_t depth_ = 0;
};

template <typename T>
T decode_blob(const std::vector<std::uint8_t>& blob) {
    json j;
    BoundedDomParser sax(j);
    // Strict mode requires the blob to end with the record, so trailing bytes are an error too.
    // The conversion below can still throw, for instance on a missing required key, so callers
    // need to catch.
    if (!json::sax_parse(blob, &sax, json::input_format_t::msgpack, /*strict=*/true)) {
        throw std::runtime_error("profile record nests deeper than " +
                                 std::to_string(kMaxRecordDepth) + " levels");
    }
    return j.get<T>();
}

Error exception_error(const std::exception& e) { return Error(ErrorCode::exception, e.what()); }
Error unknown_error() { return Error(ErrorCode::exception, "unknown"); }

// Once-per-path schema synchronisation of writable stores; one map per store kind.
class SchemaOnce {
public:
    // The mutex guards just the map lookup, and the synchronisation runs after it is released. A
    // slow file thus delays callers of the same path, who wait in call_once, but not callers of
    // other paths.
    template <typename F>
    void run(const std::string& path, F&& sync) {
        std::once_flag* flag;
        {
            std::lock_guard lock(mutex_);
            auto& slot = flags_[path];
            if (!slot) slot = std::make_unique<std::once_flag>();
            // The pointer may be used after unlocking because flags are held through unique_ptr
            // and are not erased from the map.
            flag = slot.get();
        }
        std::call_once(*flag, [&] {
            // An exception leaving call_once would keep the flag unset, and the next caller would
            // run sync again. Swallowing it here is what makes the attempt a single one.
            try {
                sync();
            } catch (...) {
                // Not retried in this process; the store stays usable.
            }
        });
    }

private:
    std::mutex mutex_;
    // Keyed by the path text as given, so two spellings of the same file are synchronised
    // separately; the IF NOT EXISTS clauses make that repeat harmless.
    std::map<std::string, std::unique_ptr<std::once_flag>> flags_;
};

// Film and print stores share this map, as both use the film schema and differ in their file name.
// Camera stores have another schema and therefore their own map.
SchemaOnce& film_schema_once() {
    static SchemaOnce once;
    return once;
}

SchemaOnce& camera_schema_once() {
    static SchemaOnce once;
    return once;
}

// Each statement has IF NOT EXISTS, so running it on an existing file adds what is missing but
// does not alter the columns of a table already there. The unique index on id and revision allows
// several revisions of one profile side by side, but not the same revision twice.
constexpr const char* kFilmSchema = R"sql(
CREATE TABLE IF NOT EXISTS "instance" (
  "index" INTEGER UNIQUE PRIMARY KEY NOT NULL, "instance_id" INTEGER NOT NULL,
  "updated_at" INTEGER NOT NULL, "hash" INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS "time_keys" (
  "index" INTEGER UNIQUE PRIMARY KEY NOT NULL, "instance_id" INTEGER NOT NULL,
  "updated_at" INTEGER NOT NULL, "hash" INTEGER NOT NULL, "time" INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS "profiles" (
  "index" INTEGER UNIQUE PRIMARY KEY NOT NULL, "ordered_index" INTEGER NOT NULL,
  "updated_at" INTEGER NOT NULL, "id" TEXT NOT NULL, "caption" TEXT NOT NULL,
  "hash" INTEGER NOT NULL, "revision" INTEGER NOT NULL, "is_actual" INTEGER NOT NULL DEFAULT 1,
  "data" BLOB NOT NULL, "db_version" INTEGER NOT NULL DEFAULT 0,
  "is_published" INTEGER NOT NULL DEFAULT 0, "is_video_enabled" INTEGER NOT NULL DEFAULT 1,
  "is_photo_enabled" INTEGER NOT NULL DEFAULT 1, "color_type" INTEGER NOT NULL DEFAULT 0,
  "film_type" INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX IF NOT EXISTS "idx_profiles_table_id" ON "profiles" ("id", "revision");
CREATE INDEX IF NOT EXISTS "idx_profiles_table_ordered_index" ON "profiles" ("ordered_index");
CREATE INDEX IF NOT EXISTS "idx_profiles_table_hash" ON "profiles" ("hash");
CREATE INDEX IF NOT EXISTS "idx_profiles_table_db_version" ON "profiles" ("db_version");
CREATE INDEX IF NOT EXISTS "idx_profiles_actual" ON "profiles" ("hash", "is_actual", "db_version");
CREATE INDEX IF NOT EXISTS "idx_time_keys_time" ON "time_keys" ("instance_id", "time");
CREATE INDEX IF NOT EXISTS "idx_instance" ON "instance" ("index");
CREATE INDEX IF NOT EXISTS "idx_instance_hash" ON "instance" ("hash");
)sql";

// The listing selection, shared by the listing and the renumbering.
constexpr const char* kListedRows =
    R"sql(SELECT "index", "id" FROM "profiles" WHERE "is_actual" = 1 AND "db_version" >= -1
          AND "is_video_enabled" = 1 AND ("is_published" = 1 OR ?1) ORDER BY "id" ASC)sql";

// Opens the store's file. A read-only store opens it read-only and never
// creates it; a writable one creates it and synchronises the schema once per
// path and process when asked.
std::unique_ptr<Database> open_film(const std::string& path, bool read_only, bool synchronise) {
    if (read_only) return std::make_unique<Database>(path, Database::Mode::read_only);
    auto db = std::make_unique<Database>(path, Database::Mode::read_write_create);
    // Callers that pass false rely on an earlier synchronisation. If the tables are missing, their
    // query throws and they return their empty or error result.
    if (synchronise) film_schema_once().run(path, [&] { db->exec(kFilmSchema); });
    return db;
}

// Returns the newest actual revision for the hash whose row version is at least db_version. An
// absent row gives not_found, while a database or decoding failure gives the exception code, so
// callers can tell the two apart. Publication and video flags are not checked here, unlike in the
// listing.
Expected<FilmProfileInfo> read_profile(Database& db, std::uint64_t hash, std::int32_t db_version) {
    try {
        Statement q(db, R"sql(SELECT "data" FROM "profiles" WHERE "hash" = ?1 AND "is_actual" = 1
                              AND "db_version" >= ?2 ORDER BY "revision" DESC LIMIT 1)sql");
        q.bind(1, as_column(hash)).bind(2, db_version);
        if (!q.step())
            return make_unexpected(ErrorCode::not_found, "Film profile has not been found...");
        return decode_blob<FilmProfileInfo>(q.blob(0));
    } catch (const std::exception& e) {
        return std::unexpected(exception_error(e));
    } catch (...) {
        return std::unexpected(unknown_error());
    }
}

// The listed ids in list order, each once (an id stored in several revisions is one profile).
std::vector<std::string> listed_ids(Database& db) {
    std::vector<std::string> ids;
    Statement q(db, kListedRows);
    q.bind(1, test_mode_now());
    while (q.step()) {
        std::string id = q.text(1);
        // Comparing with the last id is enough because the rows are sorted: a, a, b gives a, b.
        if (ids.empty() || ids.back() != id) ids.push_back(std::move(id));
    }
    return ids;
}

// Writes 0, 1, 2 and so on into "ordered_index" following the listing order. Rows outside the
// selection keep the number they had. This must run after a change to which rows are listed, or
// find_index would return stale positions.
void renumber(Database& db) {
    // Row keys are collected first, so the SELECT is finished before the table it reads is
    // updated.
    std::vector<std::int64_t> rows;
    {
        Statement q(db, kListedRows);
        q.bind(1, test_mode_now());
        while (q.step()) rows.push_back(q.int64(0));
    }
    Statement u(db, R"sql(UPDATE "profiles" SET "ordered_index" = ?1 WHERE "index" = ?2)sql");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // SQLite does not accept new bindings on a statement that has been stepped until it is
        // reset.
        u.reset();
        u.bind(1, static_cast<std::int64_t>(i)).bind(2, rows[i]);
        u.run();
    }
}

// Stores a record if it brings something new, and returns an empty Error both after writing and
// when nothing needed doing. With revision 5 stored at the current data version and the same
// published flag, a record of revision 5 or 4 is skipped and one of revision 6 is written; force
// writes regardless.
Error write_profile(Database& db, bool read_only, const FilmProfileInfo& record, bool force) {
    if (read_only) return Error(ErrorCode::read_only, "Profile db is read only");
    try {
        const std::uint64_t hash = profile_id_hash(record.id);
        {
            // Rows marked not actual are left out of this comparison, so a profile whose file had
            // gone missing can be stored again with the same revision.
            Statement q(db, R"sql(SELECT "revision", "db_version", "is_published" FROM "profiles"
                                  WHERE "hash" = ?1 AND "is_actual" = 1 ORDER BY "revision" DESC LIMIT 1)sql");
            q.bind(1, as_column(hash));
            if (q.step()) {
                const bool needed = record.revision > q.int64(0) || q.int64(1) < kDataVersion ||
                                    (q.int64(2) != 0) != record.is_published || force;
                if (!needed) return {};
            }
        }
        json j = record;
        const std::vector<std::uint8_t> data = json::to_msgpack(j);

        // Clears the way for the insert, which the unique index would refuse if the same revision
        // were still there, and drops older revisions at the same time. Rows with a higher
        // revision stay.
        Statement del(db, R"sql(DELETE FROM "profiles" WHERE "id" = ?1 AND "revision" <= ?2)sql");
        del.bind(1, record.id).bind(2, static_cast<std::int64_t>(record.revision));
        del.run();

        // The position 0 is a placeholder until renumber() runs below. "index" is omitted because
        // SQLite assigns an INTEGER PRIMARY KEY itself. The flag and type columns repeat values
        // from the blob and must be written together with it, since the listing filters on the
        // columns while readers get the blob.
        Statement ins(
            db,
            R"sql(INSERT INTO "profiles" ("ordered_index", "updated_at", "id", "caption", "hash",
              "revision", "is_actual", "data", "db_version", "is_published", "is_video_enabled",
              "is_photo_enabled", "color_type", "film_type")
              VALUES (0, ?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8, ?9, ?10, ?11, ?12))sql");
        // The column records when the row was written; the record's own updated_at travels inside
        // the blob.
        ins.bind(1, static_cast<std::int64_t>(std::time(nullptr)))
            .bind(2, record.id)
            .bind(3, record.caption)
            .bind(4, as_column(hash))
            .bind(5, static_cast<std::int64_t>(static_cast<std::uint16_t>(record.revision)))
            .bind(6, data)
            .bind(7, kDataVersion)
            .bind(8, record.is_published)
            .bind(9, record.is_video_enabled)
            .bind(10, record.is_photo_enabled)
            .bind(11, record.color_type)
            .bind(12, record.film_type);
        ins.run();
        renumber(db);
        return {};
    } catch (const std::exception& e) {
        return exception_error(e);
    } catch (...) {
        return unknown_error();
    }
}

}  // namespace

namespace film {

ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : ProfileStorage(container_dir, "film_profiles_1_4.db", read_only) {}

ProfileStorage::ProfileStorage(const std::string& container_dir, const std::string& database_name,
                               bool read_only)
    : read_only_(read_only),
      container_dir_(container_dir),
      database_name_(database_name),
      database_path_(container_dir + "/" + database_name) {
    // A read-only store leaves the file as it is, so neither the schema nor the rows are
    // synchronised.
    if (read_only_) return;
    // sync_profiles() does not lock by itself and expects the mutex to be held.
    std::lock_guard lock(mutex_);
    // A failed synchronisation does not fail construction; later calls open the file again and
    // report through their own results.
    try {
        sync_profiles();
    } catch (...) {
    }
}

// An empty result can mean an empty store or a failed read; callers cannot tell which.
std::vector<std::string> ProfileStorage::get_profile_ids() {
    std::lock_guard lock(mutex_);
    try {
        auto db = open_film(database_path_, read_only_, false);
        return listed_ids(*db);
    } catch (...) {
        return {};
    }
}

std::vector<FilmProfileInfo> ProfileStorage::get_profiles() {
    std::lock_guard lock(mutex_);
    std::vector<FilmProfileInfo> records;
    try {
        auto db = open_film(database_path_, read_only_, false);
        const auto ids = listed_ids(*db);
        // The record `read_profile` (hash, -1) gives, for every hash at once: the first row of
        // each hash by descending revision. One pass, not one lookup per id (without an index
        // on "hash", as in older stores, each lookup scanned the whole table).
        std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> latest;
        {
            // The newest revision comes first within a hash, so the first row met is the one to
            // keep: with revisions 5 and 3, the row of 5 enters the map and 3 is passed over.
            // Publication is not filtered here because the ids already decide what is listed.
            Statement q(*db, R"sql(SELECT "hash", "data" FROM "profiles" WHERE "is_actual" = 1
                                   AND "db_version" >= -1 ORDER BY "hash", "revision" DESC)sql");
            while (q.step()) {
                const auto hash = static_cast<std::uint64_t>(q.int64(0));
                // Testing before reading the blob avoids fetching the data of older revisions.
                if (!latest.contains(hash)) latest.emplace(hash, q.blob(1));
            }
        }
        records.reserve(ids.size());
        for (const std::string& id : ids) {
            const auto it = latest.find(profile_id_hash(id));
            if (it == latest.end()) continue;
            // The inner handler limits a decoding failure to its own record. The outer one clears
            // the list, so a database failure gives an empty list and not a partial one.
            try {
                records.push_back(decode_blob<FilmProfileInfo>(it->second));
            } catch (const std::exception&) {
                // a record that does not decode is left out, as `get_profile` refuses it
            }
        }
    } catch (...) {
        records.clear();
    }
    return records;
}

// A profile that is unpublished or not enabled for video can still be fetched by id, although the
// listing leaves it out. db_version is the lowest row version accepted.
Expected<FilmProfileInfo> ProfileStorage::get_profile(const std::string& id,
                                                      std::int32_t db_version) {
    std::lock_guard lock(mutex_);
    try {
        auto db = open_film(database_path_, read_only_, false);
        return read_profile(*db, profile_id_hash(id), db_version);
    } catch (const std::exception& e) {
        return std::unexpected(exception_error(e));
    }
}

std::int32_t ProfileStorage::find_index(const FilmProfileInfo& record) {
    return find_index(record.id);
}

// Reads the position last written by renumber() and does not count rows itself. The result is -1
// for an unknown id, for a row marked not actual and for a database failure.
std::int32_t ProfileStorage::find_index(const std::string& id) {
    std::lock_guard lock(mutex_);
    try {
        auto db = open_film(database_path_, read_only_, false);
        Statement q(
            *db,
            R"sql(SELECT "ordered_index" FROM "profiles" WHERE "hash" = ?1 AND "is_actual" = 1 LIMIT 1)sql");
        q.bind(1, as_column(profile_id_hash(id)));
        if (!q.step()) return -1;
        return static_cast<std::int32_t>(q.int64(0));
    } catch (...) {
        return -1;
    }
}

Error ProfileStorage::put_profile(const FilmProfileInfo& record, bool force) {
    // Tested before the lock and before opening, so a refused write does not reach the file.
    if (read_only_) return Error(ErrorCode::read_only, "Profile db is read only");
    std::lock_guard lock(mutex_);
    try {
        // Asks for the schema as well, so the tables are there even when this is the first
        // writable opening of the path in the process.
        auto db = open_film(database_path_, read_only_, true);
        return write_profile(*db, read_only_, record, force);
    } catch (const std::exception& e) {
        return exception_error(e);
    }
}

// Start-up pass of a writable store: marks rows whose LUT file is missing as
// not actual, fills a missing expand mode from the LUT file and renumbers.
void ProfileStorage::sync_profiles() {
    try {
        auto db = open_film(database_path_, read_only_, true);
        struct Row {
            std::int64_t index;
            std::uint64_t hash;
        };
        // The rows are gathered before any update, since the loop changes and may delete rows of
        // the same table.
        std::vector<Row> rows;
        {
            Statement q(*db, R"sql(SELECT "index", "hash" FROM "profiles" ORDER BY "id" ASC)sql");
            while (q.step()) rows.push_back({q.int64(0), static_cast<std::uint64_t>(q.int64(1))});
        }
        if (rows.empty()) return;
        // One transaction groups the updates; without it SQLite would commit each statement to
        // disk separately.
        sqlite::Transaction tx(*db);
        Statement update(*db, R"sql(UPDATE "profiles" SET "is_actual" = ?1 WHERE "index" = ?2)sql");
        for (const Row& row : rows) {
            // read_profile sees actual rows only, so a hash with none left stays not actual until
            // write_profile stores it anew. Where several revisions share a hash, each row is
            // judged by the newest record's file.
            auto record = read_profile(*db, row.hash, -1);
            std::optional<std::string> path;
            bool actual = false;
            if (record) {
                path = resolve_local_path(container_dir_, record->local_path);
                // A path that could not be resolved counts as missing and is not probed. A zero
                // result from check_access counts as readable.
                actual = path && !check_access(*path, kAccessRead);
            }
            update.reset();
            update.bind(1, actual).bind(2, row.index);
            update.run();
            // A negative expand mode stands for a value not yet known. If the LUT file cannot be
            // read, the record is left as it is and the next start tries again.
            if (record && actual && record->expand_mode < 0) {
                if (auto file = MLutXmpFile::read(*path)) {
                    FilmProfileInfo updated = *record;
                    // The copy keeps its revision, so write_profile would find nothing new in it
                    // and skip it; the force argument below is what gets it written.
                    updated.expand_mode = file->get_expand_blending_mode();
                    updated.expand_impact = file->get_expand_impact();
                    (void)write_profile(*db, read_only_, updated, true);
                }
            }
        }
        tx.commit();
    } catch (...) {
    }
    // Runs in its own block and transaction, so positions are refreshed even when the pass above
    // threw. The listing can have changed without a write_profile call, through the actual flags
    // just set or a different test mode.
    try {
        auto db = open_film(database_path_, read_only_, false);
        sqlite::Transaction tx(*db);
        renumber(*db);
        tx.commit();
    } catch (...) {
    }
}

}  // namespace film

namespace print {

ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : film::ProfileStorage(container_dir, "print_profiles_1_4.db", read_only) {}

}  // namespace print

namespace camera {
namespace {

// Returns the SQL for the camera tables with the current time pasted in as the default of
// "updated_at". SQLite keeps that number in the table definition, so rows inserted without a time
// get the moment the table was created, not that of their insertion. The unique index over vendor,
// model and format allows one profile per combination.
std::string camera_schema() {
    const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)));
    return R"sql(
CREATE TABLE IF NOT EXISTS "vendors" ("id" TEXT PRIMARY KEY NOT NULL, "name" TEXT NOT NULL,
  "is_published" INTEGER NOT NULL DEFAULT 0, "updated_at" INTEGER NOT NULL DEFAULT )sql" +
           now + R"sql(,
  "data" BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS "models" ("id" TEXT PRIMARY KEY NOT NULL, "name" TEXT NOT NULL,
  "vendor_id" TEXT NOT NULL, "is_published" INTEGER NOT NULL DEFAULT 0,
  "updated_at" INTEGER NOT NULL DEFAULT )sql" +
           now + R"sql(, "data" BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS "formats" ("id" TEXT PRIMARY KEY NOT NULL, "name" TEXT NOT NULL,
  "vendor_id" TEXT NOT NULL, "is_published" INTEGER NOT NULL DEFAULT 0,
  "updated_at" INTEGER NOT NULL DEFAULT )sql" +
           now + R"sql(, "data" BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS "profiles" ("id" TEXT PRIMARY KEY NOT NULL, "hash" INTEGER NOT NULL DEFAULT 0,
  "caption" TEXT NOT NULL, "is_published" INTEGER NOT NULL DEFAULT 0,
  "is_video_enabled" INTEGER NOT NULL DEFAULT 0, "is_photo_enabled" INTEGER NOT NULL DEFAULT 0,
  "db_version" INTEGER NOT NULL DEFAULT 0, "updated_at" INTEGER NOT NULL DEFAULT )sql" +
           now + R"sql(,
  "vendor_id" TEXT NOT NULL, "model_id" TEXT NOT NULL, "format_id" TEXT NOT NULL,
  "revision" INTEGER NOT NULL, "data" BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS "idx_profiles_table_hash" ON "profiles" ("hash");
CREATE INDEX IF NOT EXISTS "idx_profile_caption" ON "profiles" ("caption");
CREATE UNIQUE INDEX IF NOT EXISTS "idx_profile_id" ON "profiles" ("vendor_id", "model_id", "format_id");
CREATE INDEX IF NOT EXISTS "idx_format_vendor_id" ON "formats" ("vendor_id");
CREATE INDEX IF NOT EXISTS "idx_format_name" ON "formats" ("name");
CREATE INDEX IF NOT EXISTS "idx_model_vendor_id" ON "models" ("vendor_id");
CREATE INDEX IF NOT EXISTS "idx_model_name" ON "models" ("name");
CREATE INDEX IF NOT EXISTS "idx_vendor_name" ON "vendors" ("name");
)sql";
}

// Each writable opening passes through the once-guard, so the schema runs on the first one for the
// path and later ones just open the file. A read-only opening does not touch the schema.
std::unique_ptr<Database> open_camera(const std::string& path, bool read_only) {
    if (read_only) return std::make_unique<Database>(path, Database::Mode::read_only);
    auto db = std::make_unique<Database>(path, Database::Mode::read_write_create);
    camera_schema_once().run(path, [&] { db->exec(camera_schema().c_str()); });
    return db;
}

// Expects parameters to be bound already and the blob in column 0. A record that does not decode
// throws out of the loop, and the list functions below then return an empty list.
template <typename T>
std::vector<T> list_rows(Statement& q) {
    std::vector<T> out;
    while (q.step()) out.push_back(decode_blob<T>(q.blob(0)));
    return out;
}

}  // namespace

// Besides setting the paths, the constructor fills in missing hashes. get_profile searches by
// hash, so a row still holding the column's default of 0 would not be found by its id. Failures
// are swallowed and leave the store usable.
ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : read_only_(read_only),
      container_dir_(container_dir),
      database_path_(container_dir + "/camera_profile_1_4.db"),
      test_mode_(test_mode_now()) {
    if (read_only_) return;
    try {
        auto db = open_camera(database_path_, read_only_);
        // Ids are read to the end before the updates start, because those change the column the
        // query filters on.
        std::vector<std::string> ids;
        {
            Statement q(*db,
                        R"sql(SELECT "id" FROM "profiles" WHERE "hash" = 0 AND "db_version" <= ?1
                                   ORDER BY "caption" ASC)sql");
            q.bind(1, kDataVersion);
            while (q.step()) ids.push_back(q.text(0));
        }
        sqlite::Transaction tx(*db);
        Statement u(*db, R"sql(UPDATE "profiles" SET "hash" = ?1 WHERE "id" = ?2)sql");
        for (const std::string& id : ids) {
            u.reset();
            u.bind(1, as_column(profile_id_hash(id))).bind(2, id);
            u.run();
        }
        tx.commit();
    } catch (...) {
    }
}

std::vector<CameraVendor> ProfileStorage::get_vendors() {
    std::lock_guard lock(mutex_);
    try {
        auto db = open_camera(database_path_, read_only_);
        Statement q(
            *db,
            R"sql(SELECT "data" FROM "vendors" WHERE ("is_published" = 1 OR ?1) ORDER BY "name" ASC)sql");
        // In test mode the bound flag makes the condition true for unpublished vendors as well;
        // otherwise published ones alone are returned.
        q.bind(1, test_mode_);
        return list_rows<CameraVendor>(q);
    } catch (...) {
        return {};
    }
}

// An unknown vendor id and a database failure both give an empty list.
std::vector<CameraModel> ProfileStorage::get_models(const std::string& vendor_id) {
    std::lock_guard lock(mutex_);
    try {
        auto db = open_camera(database_path_, read_only_);
        Statement q(
            *db,
            R"sql(SELECT "data" FROM "models" WHERE ("is_published" = 1 OR ?1) AND "vendor_id" = ?2
                               ORDER BY "name" ASC)sql");
        q.bind(1, test_mode_).bind(2, vendor_id);
        return list_rows<CameraModel>(q);
    } catch (...) {
        return {};
    }
}

// Lists the profiles of one vendor and model by caption. Rows need the video flag and a version of
// at least db_version; photo-only profiles are left out.
std::vector<CameraProfileInfo> ProfileStorage::get_profiles(const std::string& vendor_id,
                                                            const std::string& model_id,
                                                            std::int32_t db_version) {
    std::lock_guard lock(mutex_);
    try {
        auto db = open_camera(database_path_, read_only_);
        Statement q(
            *db,
            R"sql(SELECT "data" FROM "profiles" WHERE ("is_published" = 1 OR ?1) AND "vendor_id" = ?2
                               AND "model_id" = ?3 AND "is_video_enabled" = 1 AND "db_version" >= ?4
                               ORDER BY "caption" ASC)sql");
        q.bind(1, test_mode_).bind(2, vendor_id).bind(3, model_id).bind(4, db_version);
        return list_rows<CameraProfileInfo>(q);
    } catch (...) {
        return {};
    }
}

// Finds a row by hash, without the video filter of the listing, so a photo-only profile can be
// fetched this way. An unpublished one is reported as not_found outside test mode.
Expected<CameraProfileInfo> ProfileStorage::get_profile(const std::string& id,
                                                        std::int32_t db_version) {
    const std::uint64_t hash = profile_id_hash(id);
    std::lock_guard lock(mutex_);
    try {
        auto db = open_camera(database_path_, read_only_);
        Statement q(
            *db,
            R"sql(SELECT "data" FROM "profiles" WHERE "hash" = ?1 AND ("is_published" = 1 OR ?2)
                               AND "db_version" >= ?3 LIMIT 1)sql");
        q.bind(1, as_column(hash)).bind(2, test_mode_).bind(3, db_version);
        if (!q.step())
            return make_unexpected(ErrorCode::not_found, "Camera profile has not been found...");
        return decode_blob<CameraProfileInfo>(q.blob(0));
    } catch (const std::exception& e) {
        return std::unexpected(exception_error(e));
    } catch (...) {
        return std::unexpected(unknown_error());
    }
}

}  // namespace camera
}  // namespace kopravel::platform

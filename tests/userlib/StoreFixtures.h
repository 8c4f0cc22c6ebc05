/*
 * Builds film, print and camera stores for tests without going through the code under test. A
 * schema string creates the tables, an insert helper writes one row with its MessagePack record as
 * a blob, and the two write functions combine these into stores that hold both good rows and rows
 * a listing must leave out or cannot decode. Film and print stores share one schema. The schema
 * must be executed before the first insert on the same RawDb.
 */
#pragma once
// Profile stores written with raw SQL and MessagePack made by the JSON
// library from hand-written objects.

#include <nlohmann/json.hpp>

#include "TestSupport.h"

namespace kopravel::test {

// 64-bit FNV-1a: each byte is xored in first and the product then wraps modulo 2^64. For "a" the
// result is af63dc4c8601ec8c in hex. The loop variable is unsigned because a signed char would
// extend the sign of bytes from 0x80 up and change the upper bits of the hash.
inline std::uint64_t fnv(const std::string& s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Writes the hash as SQLite stores integers, as signed 64-bit. Values of 2^63 and above come out
// negative: 14695981039346656037 becomes -3750763034362895579. Written unsigned, such a literal
// would be too large for an integer, and SQLite would read it as a rounded floating-point number.
inline std::string sql_hash(const std::string& id) {
    return std::to_string(static_cast<std::int64_t>(fnv(id)));
}

inline ByteVector msgpack(const nlohmann::json& j) { return nlohmann::json::to_msgpack(j); }

// Makes the object that goes into the "data" blob of a film or print row. The id, revision and
// caption repeat the row's columns, so a test can tell which revision was read from the record
// alone.
inline nlohmann::json film_record(const std::string& id, int revision, const std::string& caption,
                                  const std::string& local_path = "") {
    nlohmann::json j = {{"id", id},
                        {"author", "Kopravel"},
                        {"caption", caption},
                        {"maintainer", "lab"},
                        {"revision", revision},
                        {"url", "https://example.test/" + id},
                        {"file_size", 100},
                        {"datetime", 1700000000}};
    // Without a path the key is left out altogether instead of being stored as an empty string.
    if (!local_path.empty()) j["local_path"] = local_path;
    return j;
}

// The unique index covers id and revision together, so one id may have several revisions, but
// inserting the same pair twice fails. "index" is the integer primary key, which SQLite numbers by
// itself, so the inserts do not give it. A row is unpublished by default here, so the insert
// helper has to set that column itself.
inline const char* kFilmSchemaSql = R"sql(
CREATE TABLE "instance" ("index" INTEGER UNIQUE PRIMARY KEY NOT NULL, "instance_id" INTEGER NOT NULL,
  "updated_at" INTEGER NOT NULL, "hash" INTEGER NOT NULL);
CREATE TABLE "time_keys" ("index" INTEGER UNIQUE PRIMARY KEY NOT NULL, "instance_id" INTEGER NOT NULL,
  "updated_at" INTEGER NOT NULL, "hash" INTEGER NOT NULL, "time" INTEGER NOT NULL);
CREATE TABLE "profiles" ("index" INTEGER UNIQUE PRIMARY KEY NOT NULL, "ordered_index" INTEGER NOT NULL,
  "updated_at" INTEGER NOT NULL, "id" TEXT NOT NULL, "caption" TEXT NOT NULL, "hash" INTEGER NOT NULL,
  "revision" INTEGER NOT NULL, "is_actual" INTEGER NOT NULL DEFAULT 1, "data" BLOB NOT NULL,
  "db_version" INTEGER NOT NULL DEFAULT 0, "is_published" INTEGER NOT NULL DEFAULT 0,
  "is_video_enabled" INTEGER NOT NULL DEFAULT 1, "is_photo_enabled" INTEGER NOT NULL DEFAULT 1,
  "color_type" INTEGER NOT NULL DEFAULT 0, "film_type" INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX "idx_profiles_table_id" ON "profiles" ("id", "revision");
)sql";

// One row to insert. The defaults describe a published, current, video-enabled profile, so a test
// names only what differs. Designated initialisers must follow the order of the members: caption
// comes after db_version, and data comes last.
struct FilmRow {
    std::string id;
    int revision = 1;
    int ordered_index = 0;
    bool actual = true;
    bool published = true;
    bool video = true;
    int db_version = 1100;
    std::string caption;
    ByteVector data{};  // empty: MessagePack of film_record(id, revision, caption)
};

// Adds one row. Everything but the blob is pasted into the SQL text, so an id or caption must not
// contain a single quote. The flags are written as 1 or 0.
inline void insert_film_row(RawDb& db, const FilmRow& r) {
    // Empty data means the default record, so a row with an undecodable blob needs at least one
    // byte of its own.
    ByteVector data = r.data.empty() ? msgpack(film_record(r.id, r.revision, r.caption)) : r.data;
    db.exec_blob(
        "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, "
        "data, "
        "db_version, is_published, is_video_enabled) VALUES (" +
            std::to_string(r.ordered_index) + ", 0, '" + r.id + "', '" + r.caption + "', " +
            sql_hash(r.id) + ", " + std::to_string(r.revision) + ", " + std::to_string(r.actual) +
            ", ?, " + std::to_string(r.db_version) + ", " + std::to_string(r.published) + ", " +
            std::to_string(r.video) + ")",
        data);
}

// The film store fixture of the listing and lookup tests.
inline void write_film_store(const std::string& path) {
    // Of the nine rows, b, c and d each switch off one flag and are left out of a listing. The
    // other six are listed as five ids, since a-stock has two revisions. Of those five, only
    // a-stock and g-old have records that decode.
    RawDb db(path);
    db.exec(kFilmSchemaSql);
    insert_film_row(db, {.id = "a-stock", .revision = 1, .ordered_index = 5, .caption = "A v1"});
    // Same id and order as the row above with a higher revision; the caption shows which of the
    // two was chosen.
    insert_film_row(db, {.id = "a-stock", .revision = 2, .ordered_index = 5, .caption = "A v2"});
    insert_film_row(
        db, {.id = "b-unpublished", .ordered_index = 1, .published = false, .caption = "B"});
    insert_film_row(db,
                    {.id = "c-not-actual", .ordered_index = 2, .actual = false, .caption = "C"});
    insert_film_row(db, {.id = "d-no-video", .ordered_index = 3, .video = false, .caption = "D"});
    // 0xc1 is the one byte value MessagePack leaves unused, so decoding fails at the very first
    // byte.
    insert_film_row(db, {.id = "e-bad-blob",
                         .ordered_index = 4,
                         .caption = "E",
                         .data = ByteVector{0xc1, 0x00, 0x17}});
    ByteVector trailing = msgpack(film_record("f-trailing", 1, "F"));
    // The record itself is whole, but one byte is left over after it. This shows whether the
    // decoder insists on using up the entire blob.
    trailing.push_back(0x01);
    insert_film_row(db, {.id = "f-trailing", .ordered_index = 6, .caption = "F", .data = trailing});
    // Version 0 does not keep a film row out of the listing.
    insert_film_row(db, {.id = "g-old", .ordered_index = 7, .db_version = 0, .caption = "G"});
    nlohmann::json no_datetime = film_record("h-no-datetime", 1, "H");
    // The blob is still valid MessagePack; what fails is the record, which lacks one field.
    no_datetime.erase("datetime");
    insert_film_row(
        db,
        {.id = "h-no-datetime", .ordered_index = 8, .caption = "H", .data = msgpack(no_datetime)});
}

// Here the id alone is the primary key, so a camera profile has a single revision, unlike a film
// stock. No foreign keys are declared, so a profile may name a vendor, model or format that has no
// row; the fixtures use this and leave "formats" empty.
inline const char* kCameraSchemaSql = R"sql(
CREATE TABLE "vendors" ("id" TEXT PRIMARY KEY NOT NULL, "name" TEXT NOT NULL,
  "is_published" INTEGER NOT NULL DEFAULT 0, "updated_at" INTEGER NOT NULL DEFAULT 0, "data" BLOB NOT NULL);
CREATE TABLE "models" ("id" TEXT PRIMARY KEY NOT NULL, "name" TEXT NOT NULL, "vendor_id" TEXT NOT NULL,
  "is_published" INTEGER NOT NULL DEFAULT 0, "updated_at" INTEGER NOT NULL DEFAULT 0, "data" BLOB NOT NULL);
CREATE TABLE "formats" ("id" TEXT PRIMARY KEY NOT NULL, "name" TEXT NOT NULL, "vendor_id" TEXT NOT NULL,
  "is_published" INTEGER NOT NULL DEFAULT 0, "updated_at" INTEGER NOT NULL DEFAULT 0, "data" BLOB NOT NULL);
CREATE TABLE "profiles" ("id" TEXT PRIMARY KEY NOT NULL, "hash" INTEGER NOT NULL DEFAULT 0,
  "caption" TEXT NOT NULL, "is_published" INTEGER NOT NULL DEFAULT 0, "is_video_enabled" INTEGER NOT NULL DEFAULT 0,
  "is_photo_enabled" INTEGER NOT NULL DEFAULT 0, "db_version" INTEGER NOT NULL DEFAULT 0,
  "updated_at" INTEGER NOT NULL DEFAULT 0, "vendor_id" TEXT NOT NULL, "model_id" TEXT NOT NULL,
  "format_id" TEXT NOT NULL, "revision" INTEGER NOT NULL, "data" BLOB NOT NULL);
)sql";

// Adds a vendor. Whether it is published is stored only in the column; the record in the blob does
// not say.
inline void insert_vendor(RawDb& db, const std::string& id, const std::string& name,
                          bool published) {
    db.exec_blob("INSERT INTO vendors (id, name, is_published, data) VALUES ('" + id + "', '" +
                     name + "', " + std::to_string(published) + ", ?)",
                 msgpack({{"id", id}, {"name", name}, {"caption", name}, {"description", ""}}));
}

// Adds a model under a vendor, which is linked by id in both the column and the record. The
// vendor's row need not exist.
inline void insert_model(RawDb& db, const std::string& id, const std::string& name,
                         const std::string& vendor, bool published) {
    db.exec_blob("INSERT INTO models (id, name, vendor_id, is_published, data) VALUES ('" + id +
                     "', '" + name + "', '" + vendor + "', " + std::to_string(published) + ", ?)",
                 msgpack({{"id", id}, {"name", name}, {"vendor_id", vendor}, {"formats", {"f1"}}}));
}

// Adds a camera profile of revision 1. Passing with_hash as false stores 0 in place of the hash of
// the id, and a blob that is not empty replaces the record. As with film rows, the texts must hold
// no single quote.
inline void insert_camera_profile(RawDb& db, const std::string& id, const std::string& caption,
                                  const std::string& vendor, const std::string& model,
                                  const std::string& format, bool published, bool video,
                                  int db_version = 1100, bool with_hash = true,
                                  const ByteVector& blob = {}) {
    // The path is stored with backslashes, so for "arri-logc3" the record holds
    // \LUTs\camera\arri-logc3.clut, and readers have to cope with that separator.
    ByteVector data = blob.empty() ? msgpack({{"id", id},
                                              {"caption", caption},
                                              {"vendor_id", vendor},
                                              {"model_id", model},
                                              {"format_id", format},
                                              {"local_path", "\\LUTs\\camera\\" + id + ".clut"}})
                                   : blob;
    db.exec_blob(
        "INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, db_version, "
        "vendor_id, "
        "model_id, format_id, revision, data) VALUES ('" +
            id + "', " + (with_hash ? sql_hash(id) : std::string("0")) + ", '" + caption + "', " +
            std::to_string(published) + ", " + std::to_string(video) + ", " +
            std::to_string(db_version) + ", '" + vendor + "', '" + model + "', '" + format +
            "', 1, ?)",
        data);
}

// The rows cover each reason for leaving something out. ARRI is published with two published
// models and one unpublished, RED is unpublished together with its model, and Blackmagic is
// published without any model.
inline void write_camera_store(const std::string& path) {
    RawDb db(path);
    db.exec(kCameraSchemaSql);
    insert_vendor(db, "arri", "ARRI", true);
    insert_vendor(db, "red", "RED", false);
    insert_vendor(db, "blackmagic", "Blackmagic", true);
    insert_model(db, "alexa", "Alexa", "arri", true);
    insert_model(db, "amira", "Amira", "arri", true);
    insert_model(db, "mini", "Alexa Mini", "arri", false);
    insert_model(db, "komodo", "Komodo", "red", false);
    insert_camera_profile(db, "arri-logc3", "LogC3", "arri", "alexa", "logc3", true, true);
    // This row and the next two each differ from the good one above in one respect: not published,
    // not enabled for video, and version 0.
    insert_camera_profile(db, "arri-logc4", "LogC4", "arri", "alexa", "logc4", false, true);
    insert_camera_profile(db, "arri-photo", "Photo", "arri", "alexa", "photo", true, false);
    insert_camera_profile(db, "arri-old", "Old", "arri", "alexa", "old", true, true, 0);
    insert_camera_profile(db, "arri-amira", "Amira LogC", "arri", "amira", "logc3", true, true);
    // The columns are those of a good row and only the record is undecodable, so the fault shows
    // only when the blob is read.
    insert_camera_profile(db, "arri-amira-bad", "Amira Bad", "arri", "amira", "bad", true, true,
                          1100, true, ByteVector{0xc1});
}

}  // namespace kopravel::test

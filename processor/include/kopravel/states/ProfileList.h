#pragma once
// Packaged tool profiles: a preset is a named copy of one tool record; a list holds
// the presets of one group. Read with the JSON input archive by the tool-profile
// repositories. Heavy (cereal): include it only where the lists are read or written.

#include <cstdint>
#include <exception>
#include <functional>
#include <istream>
#include <string>
#include <unordered_map>
#include <vector>

#include "kopravel/Error.h"
#include "kopravel/Hash.h"
#include "kopravel/states/RecordsArchive.h"

namespace kopravel::states::detail {

template <typename T>
struct ProfileItem {
    std::string name;
    std::string id;
    T profile{};
    // Not stored: set once a reader has read the whole item. A document that fails part-way
    // leaves the item it failed in with what it read before (perhaps an id and a name) and
    // this flag clear, so the half-read preset is never offered.
    bool complete = false;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/) {
        ar(cereal::make_nvp("name", name), cereal::make_nvp("id", id),
           cereal::make_nvp("profile", profile));
        if constexpr (Archive::is_loading::value) complete = true;
    }
};

// Tool key and kind are constant strings (the folder name and the document's root key).
template <typename Item, const char* ToolKey, const char* Kind>
struct ProfileList {
    std::int32_t revision = 1;
    std::string name = ToolKey;
    std::string group_name = Kind;
    std::string default_id;
    std::vector<Item> profiles;
    std::unordered_map<std::uint64_t, std::size_t> index;  // FNV-1a of an id -> position

    static constexpr const char* tool_key() { return ToolKey; }
    static constexpr const char* kind() { return Kind; }

    // The item with this id (the later one when two share it); 602 when absent.
    Expected<Item> find(const std::string& item_id) const {
        const auto it = index.find(fnv1a64(item_id));
        if (it == index.end() || it->second >= profiles.size())
            return make_unexpected(ErrorCode::not_found);
        return profiles[it->second];
    }

    void rebuild_index() {
        index.clear();
        for (std::size_t i = 0; i < profiles.size(); ++i) index[fnv1a64(profiles[i].id)] = i;
    }

    template <class Archive>
    void save(Archive& ar, std::uint32_t /*version*/) const {
        ar(cereal::make_nvp("name", name), cereal::make_nvp("group_name", group_name),
           cereal::make_nvp("revision", revision), cereal::make_nvp("default_id", default_id),
           cereal::make_nvp("profiles", profiles));
    }

    // The index is rebuilt even when reading stops part-way.
    template <class Archive>
    void load(Archive& ar, std::uint32_t /*version*/) {
        struct Reindex {
            ProfileList& list;
            ~Reindex() { list.rebuild_index(); }
        } reindex{*this};
        ar(cereal::make_nvp("name", name), cereal::make_nvp("group_name", group_name),
           cereal::make_nvp("revision", revision), cereal::make_nvp("default_id", default_id),
           cereal::make_nvp("profiles", profiles));
    }
};

// Reads the list stored under the list's kind from a JSON document. Any failure (broken JSON,
// a missing required key, a value of the wrong kind or out of range) becomes 400 with a
// sentence naming it; the list keeps what was read before the failure.
template <typename List>
Error read_profile_list(std::istream& stream, List& list) {
    return read_json_document(stream, List::kind(), "tool profile list", list);
}

}  // namespace kopravel::states::detail

// Class versions of the preset records: 1 each, 3 for film damage.
namespace kopravel::states::detail::versions {
using HalationItem = ProfileItem<Halation>;
using BloomItem = ProfileItem<Bloom>;
using GrainItem = ProfileItem<Grain>;
using FilmBreathItem = ProfileItem<FilmBreath>;
using GateWeaveItem = ProfileItem<GateWeave>;
using FilmDamageItem = ProfileItem<FilmDamage>;
}  // namespace kopravel::states::detail::versions

CEREAL_CLASS_VERSION(kopravel::states::detail::versions::HalationItem, 1)
CEREAL_CLASS_VERSION(kopravel::states::detail::versions::BloomItem, 1)
CEREAL_CLASS_VERSION(kopravel::states::detail::versions::GrainItem, 1)
CEREAL_CLASS_VERSION(kopravel::states::detail::versions::FilmBreathItem, 1)
CEREAL_CLASS_VERSION(kopravel::states::detail::versions::GateWeaveItem, 1)
CEREAL_CLASS_VERSION(kopravel::states::detail::versions::FilmDamageItem, 3)

namespace cereal::detail {
// Lists: version 1, 3 when their items hold film damage.
template <typename Item, const char* ToolKey, const char* Kind>
struct Version<kopravel::states::detail::ProfileList<Item, ToolKey, Kind>> {
    static std::uint32_t registerVersion() {
        constexpr std::uint32_t v =
            std::is_same_v<Item, kopravel::states::detail::versions::FilmDamageItem> ? 3 : 1;
        ::cereal::detail::StaticObject<Versions>::getInstance().mapping.emplace(
            std::type_index(typeid(kopravel::states::detail::ProfileList<Item, ToolKey, Kind>))
                .hash_code(),
            v);
        return v;
    }
    static inline const std::uint32_t version = registerVersion();
};
}  // namespace cereal::detail

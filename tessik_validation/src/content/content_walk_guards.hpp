#pragma once

// Scoped bookkeeping of the content walk: what is on the current execution path, and how deep
// one kind of nesting is. Both undo themselves on every exit, errors included.

#include <tessik/intake/object_resolution.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/object.hpp>

#include <cstddef>
#include <optional>
#include <set>

namespace tessik::content_support {

// The identifier of an object reached through a reference; absent for a direct object.
inline std::optional<PdfObjectId> identity_of(const pdf::Object& object)
{
    const auto reference = object.as_reference();
    return reference ? std::optional(object_resolution::object_id_of(*reference)) : std::nullopt;
}

// Adds an identifier to a set for the life of the guard.
class PathEntry {
public:
    PathEntry(std::set<PdfObjectId>& path, std::optional<PdfObjectId> id) : path_(path), id_(id)
    {
        if (id_) {
            path_.insert(*id_);
        }
    }
    ~PathEntry()
    {
        if (id_) {
            path_.erase(*id_);
        }
    }
    PathEntry(const PathEntry&) = delete;
    PathEntry& operator=(const PathEntry&) = delete;

private:
    std::set<PdfObjectId>& path_;
    std::optional<PdfObjectId> id_;
};

// Counts one level of nesting for the life of the guard.
class NestingLevel {
public:
    explicit NestingLevel(std::size_t& nesting) : nesting_(nesting) { ++nesting_; }
    ~NestingLevel() { --nesting_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    std::size_t& nesting_;
};

}  // namespace tessik::content_support

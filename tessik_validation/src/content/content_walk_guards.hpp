#pragma once

// Scoped bookkeeping of the content walk: what is on the current execution path, and how deep
// one kind of nesting is. Both undo themselves on every exit, errors included.

#include <tessik/content/content_executor.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/object.hpp>

#include <cstddef>
#include <optional>

namespace tessik::content_support {

// The identifier of an object reached through a reference; absent for a direct object.
inline std::optional<PdfObjectId> identity_of(const pdf::Object& object)
{
    const auto reference = object.as_reference();
    return reference ? std::optional(object_resolution::object_id_of(*reference)) : std::nullopt;
}

// Adds an identifier to a path for the life of the guard.
class PathEntry {
public:
    PathEntry(ObjectPath& path, std::optional<PdfObjectId> id) : path_(path), id_(id)
    {
        if (id_) {
            path_.enter(*id_);
        }
    }
    ~PathEntry()
    {
        if (id_) {
            path_.leave(*id_);
        }
    }
    PathEntry(const PathEntry&) = delete;
    PathEntry& operator=(const PathEntry&) = delete;

private:
    ObjectPath& path_;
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

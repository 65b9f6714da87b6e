#pragma once

// What one validation derives from an object of the document it reads, derived once. A value
// that many uses share (the /Differences map that a thousand fonts name, a long text string that
// several keys name) is built at its first use and handed out again at every later one, so that
// its cost is paid, and charged, once however often the document refers to it.

#include <cstddef>
#include <map>
#include <memory>
#include <utility>

#include <tessik/error.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::object_memo {

// What is derived from an object; each kind has one value type, named where it is derived.
enum class Derived : unsigned char {
    EncodingDifferences,  // a /Differences array as a map from code to glyph name
    TextString,           // a PDF text string decoded to text
    PageResources,        // the resources a page object has in force, inherited or its own
    PageBox,              // a page dictionary's crop box, else media box, inherited or its own
    DecodeRefusal,        // a stream dictionary's data as the reader refused to decode it whole
};

// The values derived from the objects of one loaded document, by kind and by object. Objects are
// known by where the loaded document holds them, which stays put while the document lives: a
// memo lives no longer than its document. A memo that does not remember (a validation that does
// every repeat again in full, to compare with one that reuses) derives every value at every use.
class ObjectMemo {
public:
    explicit ObjectMemo(bool remembers = true) : remembers_(remembers) {}
    ObjectMemo(const ObjectMemo&) = delete;
    ObjectMemo& operator=(const ObjectMemo&) = delete;

    bool remembers() const { return remembers_; }

    // The `kind` value of `object`: the one derived before, else what `derive` (a callable giving
    // PdfResult<Value>) gives, kept when the memo remembers. A failed derivation is not kept.
    template <typename Value, typename Derive>
    PdfResult<std::shared_ptr<const Value>> derived(Derived kind, const pdf::Object& object, Derive&& derive)
    {
        return derived_at<Value>(kind, &object, std::forward<Derive>(derive));
    }

    // The same for a dictionary, known by where the document holds its entries; an empty one has
    // no place of its own and is derived at every use.
    template <typename Value, typename Derive>
    PdfResult<std::shared_ptr<const Value>> derived(Derived kind, const pdf::Dictionary& dictionary, Derive&& derive)
    {
        return derived_at<Value>(kind, dictionary.empty() ? nullptr : dictionary.entries().data(),
                                 std::forward<Derive>(derive));
    }

private:
    using Key = std::pair<Derived, const void*>;

    template <typename Value, typename Derive>
    PdfResult<std::shared_ptr<const Value>> derived_at(Derived kind, const void* place, Derive&& derive)
    {
        const Key key{kind, place};
        if (remembers_ && place != nullptr) {
            if (const auto known = values_.find(key); known != values_.end()) {
                return std::static_pointer_cast<const Value>(known->second);
            }
        }
        PdfResult<Value> made = std::forward<Derive>(derive)();
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        auto value = std::make_shared<const Value>(std::move(*made));
        if (remembers_ && place != nullptr) {
            values_.emplace(key, value);
        }
        return value;
    }

    bool remembers_;
    std::map<Key, std::shared_ptr<const void>> values_;
};

}  // namespace tessik::object_memo

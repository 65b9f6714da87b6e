#pragma once

#include <cstddef>
#include <string>

namespace tessik::test {

// A large well-formed document for benchmarks: 5,000 pages under 50 intermediate page-tree
// nodes, each page with a text content stream and 18 link annotations: about 100,000 objects.
// With object_streams the annotations are packed into compressed object streams, the content
// is compressed and the cross-reference data is a stream; otherwise every object stands alone
// under a classic table.
std::string generated_document(bool object_streams);

// A document whose cross-reference data is a chain of `sections` tables, each naming as its hidden
// stream one compressed cross-reference stream of `entries` entries of an unknown type (they stand
// for nothing, but are read): every section reads the stream again. The newest table lists the
// catalog, object 1, which has no pages.
std::string sections_rereading_one_stream(std::size_t sections, std::size_t entries);

}  // namespace tessik::test

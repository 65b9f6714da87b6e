#pragma once

#include <string>

namespace tessik::test {

// A large well-formed document for benchmarks: 5,000 pages under 50 intermediate page-tree
// nodes, each page with a text content stream and 18 link annotations: about 100,000 objects.
// With object_streams the annotations are packed into compressed object streams, the content
// is compressed and the cross-reference data is a stream; otherwise every object stands alone
// under a classic table.
std::string generated_document(bool object_streams);

}  // namespace tessik::test

// Loading and RDF checking of large XMP packets: plain properties, and many iX:changes properties
// holding CDATA (the exemption test of the CDATA check); the schema checks over many properties.
#include <string>

#include <benchmark/benchmark.h>

#include <tessik/metadata/packet.hpp>
#include <tessik/metadata/rdf.hpp>
#include <tessik/metadata/schemas.hpp>

namespace {

// Builds one rdf:Description with the given number of properties. Both prefixes are declared in
// either mode, and BM_XmpSchemaChecks searches for the exact text of the ex declaration, so the
// two must be changed together.
std::string packet(int properties, bool ix_changes) {
    std::string text =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
        "xmlns:ex=\"urn:example\" xmlns:iX=\"http://ns.adobe.com/iX/1.0/\"><rdf:Description rdf:about=\"\">\n";
    for (int index = 0; index < properties; ++index) {
        if (ix_changes) {
            text += "<iX:changes><![CDATA[an edit of some length]]></iX:changes>\n";
        } else {
            text += "<ex:p" + std::to_string(index) + ">a value of some length</ex:p" + std::to_string(index) + ">";
        }
    }
    return text + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// One iteration loads the packet and runs both checks on the fresh tree, so the reported time is
// the sum of the three.
void load_and_check(benchmark::State& state, bool ix_changes) {
    // Each property is an element and its text: about 50,000 nodes.
    const std::string bytes = packet(24990, ix_changes);
    for (auto _ : state) {
        auto loaded = tessik::metadata::load_xmp_packet(bytes);
        if (!loaded) {
            state.SkipWithError(tessik::xml::refusal_text(loaded.error()).c_str());
            return;
        }
        // The document element is x:xmpmeta and its first child is rdf:RDF, because packet()
        // writes the two tags with nothing between them. A line break there could put a text node
        // first.
        const tessik::xml::Node rdf = *loaded->tree.document_element()->first_child();
        auto cdata = tessik::metadata::validate_cdata_usage(rdf, loaded->text);
        auto grammar = tessik::metadata::validate_rdf_package(rdf, loaded->text);
        // Both packets are meant to pass. A refusal ends the run, since a check that stops early
        // would report too short a time.
        if (!cdata || !grammar) {
            state.SkipWithError("packet refused");
            return;
        }
        benchmark::DoNotOptimize(loaded->tree.node_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_XmpPlainProperties(benchmark::State& state) { load_and_check(state, false); }
void BM_XmpIxChangesWithCdata(benchmark::State& state) { load_and_check(state, true); }

// Unlisted properties of a predefined namespace: every table lookup scans every line.
void BM_XmpSchemaChecks(benchmark::State& state) {
    std::string bytes = packet(24990, false);
    const std::string example = "xmlns:ex=\"urn:example\"";
    // Binds the prefix ex to the Dublin Core namespace and leaves the elements as they are, so
    // ex:p0 and its successors become properties that namespace does not list. If the declaration
    // were not found, find would return npos and replace would throw std::out_of_range.
    bytes.replace(bytes.find(example), example.size(), "xmlns:ex=\"http://purl.org/dc/elements/1.1/\"");
    // Loaded once ahead of the loop, unlike in load_and_check, so the schema checks are timed
    // alone. The tree and its text are used by every iteration and must live until the loop ends.
    auto loaded = tessik::metadata::load_xmp_packet(bytes);
    if (!loaded) {
        state.SkipWithError(tessik::xml::refusal_text(loaded.error()).c_str());
        return;
    }
    const tessik::xml::Node rdf = *loaded->tree.document_element()->first_child();
    for (auto _ : state) {
        auto findings = tessik::metadata::inspect_xmp_schemas(rdf, loaded->text, true);
        benchmark::DoNotOptimize(findings.invalid_predefined_xmp_properties.size());
    }
}

BENCHMARK(BM_XmpPlainProperties)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmpIxChangesWithCdata)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmpSchemaChecks)->Unit(benchmark::kMillisecond);

}  // namespace

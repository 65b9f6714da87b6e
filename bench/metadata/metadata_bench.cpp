// Reading the facts of large XMP packets: many plain properties, and one language alternative
// with many items (every item's language tag is normalised, twice).
#include <string>

#include <benchmark/benchmark.h>

#include <tessik/metadata/metadata.hpp>
#include <tessik/metadata/xml.hpp>

namespace {

// Leaves x:xmpmeta, rdf:RDF and rdf:Description open for packet_end to close in reverse order. A
// body placed between the two must be balanced itself and may use only the prefixes bound here;
// xml: is the exception, being predefined in XML.
constexpr std::string_view packet_start =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
    "xmlns:ex=\"urn:example\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><rdf:Description rdf:about=\"\" pdfaid:part=\"2\">\n";
constexpr std::string_view packet_end = "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

// The running number gives every property its own name, so none of them is a repeat of another.
std::string plain_properties(int count) {
    std::string text(packet_start);
    for (int index = 0; index < count; ++index) {
        const std::string name = "ex:p" + std::to_string(index);
        text += "<" + name + ">a value of some length</" + name + ">";
    }
    return text + std::string(packet_end);
}

// All items carry the same tag, in mixed case and with three subtags, so the work per item is
// constant and the time should grow with the count.
std::string long_language_alternative(int items) {
    std::string text(packet_start);
    text += "<dc:title><rdf:Alt>";
    for (int index = 0; index < items; ++index) {
        text += "<rdf:li xml:lang=\"en-GB-oxendict\">a title</rdf:li>";
    }
    return text + "</rdf:Alt></dc:title>" + std::string(packet_end);
}

// The callers build the packet before this runs, so only the parsing is timed. A refused packet
// ends the run with the reason as its message and sets no throughput.
void parse(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        auto facts = tessik::metadata::parse_xmp(bytes);
        if (!facts) {
            state.SkipWithError(tessik::xml::refusal_text(facts.error()).c_str());
            return;
        }
        benchmark::DoNotOptimize(facts->pdfa_parts.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// Each property is an element and its text: about 50,000 nodes.
void BM_XmpFactsPlainProperties(benchmark::State& state) { parse(state, plain_properties(24990)); }
// An item is an element and its text as well, so 49,990 items make about 100,000 nodes, twice the
// plain packet.
void BM_XmpFactsLongLanguageAlternative(benchmark::State& state) { parse(state, long_language_alternative(49990)); }

BENCHMARK(BM_XmpFactsPlainProperties)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmpFactsLongLanguageAlternative)->Unit(benchmark::kMillisecond);

}  // namespace

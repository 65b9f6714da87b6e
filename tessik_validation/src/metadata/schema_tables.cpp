/*
 * Supplies the constant lookup data for checking XMP metadata: which type each predefined property
 * has, which fields each structured type contains, and which type names count as scalar or as base
 * types. Types are plain lower-case strings, so the tables link to one another only by text: a
 * property's type, stripped of a container word such as "seq" or "bag", is the key for the
 * structured and scalar lookups. For example, History is "seq resourceevent", and "resourceevent"
 * leads to a namespace and five fields, one of which is again a type name, "agentname". Everything
 * is constexpr with static storage, so there is no set-up order, and the returned spans stay valid
 * for the life of the program.
 */
#include <tessik/metadata/schema_tables.hpp>

#include <algorithm>
#include <array>

#include <tessik/metadata/namespaces.hpp>

namespace tessik::metadata {

namespace {

// The size is written by hand and must equal the sum of the group counts: 79 + 3 + 14 + 25 + 1 +
// 16 + 5 + 2 + 9 + 15 + 3 = 172. One row too many fails to compile, but one too few compiles and
// leaves a value-initialized row at the end, which the accessor's span would expose. When adding a
// row, change the group count and the size together. Names within a group are in byte order, upper
// case before lower case, which is why FNumber comes before FileSource.
constexpr std::array<PredefinedProperty, 172> xmp2004_properties = {{
    // exif (79)
    {exif_namespace, "ApertureValue", "rational"},
    {exif_namespace, "BrightnessValue", "rational"},
    {exif_namespace, "CFAPattern", "cfapattern"},
    {exif_namespace, "ColorSpace", "integer"},
    {exif_namespace, "ComponentsConfiguration", "seq integer"},
    {exif_namespace, "CompressedBitsPerPixel", "rational"},
    {exif_namespace, "Contrast", "integer"},
    {exif_namespace, "CustomRendered", "integer"},
    {exif_namespace, "DateTimeDigitized", "date"},
    {exif_namespace, "DateTimeOriginal", "date"},
    {exif_namespace, "DeviceSettingDescription", "devicesettings"},
    {exif_namespace, "DigitalZoomRatio", "rational"},
    {exif_namespace, "ExifVersion", "text"},
    {exif_namespace, "ExposureBiasValue", "rational"},
    {exif_namespace, "ExposureIndex", "rational"},
    {exif_namespace, "ExposureMode", "integer"},
    {exif_namespace, "ExposureProgram", "integer"},
    {exif_namespace, "ExposureTime", "rational"},
    {exif_namespace, "FNumber", "rational"},
    {exif_namespace, "FileSource", "integer"},
    {exif_namespace, "Flash", "flash"},
    {exif_namespace, "FlashEnergy", "rational"},
    {exif_namespace, "FlashpixVersion", "text"},
    {exif_namespace, "FocalLength", "rational"},
    {exif_namespace, "FocalLengthIn35mmFilm", "integer"},
    {exif_namespace, "FocalPlaneResolutionUnit", "integer"},
    {exif_namespace, "FocalPlaneXResolution", "rational"},
    {exif_namespace, "FocalPlaneYResolution", "rational"},
    {exif_namespace, "GPSAltitude", "rational"},
    {exif_namespace, "GPSAltitudeRef", "integer"},
    {exif_namespace, "GPSAreaInformation", "text"},
    {exif_namespace, "GPSDOP", "rational"},
    {exif_namespace, "GPSDestBearing", "rational"},
    {exif_namespace, "GPSDestBearingRef", "text"},
    {exif_namespace, "GPSDestDistance", "rational"},
    {exif_namespace, "GPSDestDistanceRef", "text"},
    {exif_namespace, "GPSDestLatitude", "gpscoordinate"},
    {exif_namespace, "GPSDestLongitude", "gpscoordinate"},
    {exif_namespace, "GPSDifferential", "integer"},
    {exif_namespace, "GPSImgDirection", "rational"},
    {exif_namespace, "GPSImgDirectionRef", "text"},
    {exif_namespace, "GPSLatitude", "gpscoordinate"},
    {exif_namespace, "GPSLongitude", "gpscoordinate"},
    {exif_namespace, "GPSMapDatum", "text"},
    {exif_namespace, "GPSMeasureMode", "integer"},
    {exif_namespace, "GPSProcessingMethod", "text"},
    {exif_namespace, "GPSSatellites", "text"},
    {exif_namespace, "GPSSpeed", "rational"},
    {exif_namespace, "GPSSpeedRef", "text"},
    {exif_namespace, "GPSStatus", "text"},
    {exif_namespace, "GPSTimeStamp", "date"},
    {exif_namespace, "GPSTrack", "rational"},
    {exif_namespace, "GPSTrackRef", "text"},
    {exif_namespace, "GPSVersionID", "text"},
    {exif_namespace, "GainControl", "integer"},
    {exif_namespace, "ISOSpeedRatings", "seq integer"},
    {exif_namespace, "ImageUniqueID", "text"},
    {exif_namespace, "LightSource", "integer"},
    {exif_namespace, "MakerNote", "text"},
    {exif_namespace, "MaxApertureValue", "rational"},
    {exif_namespace, "MeteringMode", "integer"},
    {exif_namespace, "OECF", "oecf/sfr"},
    {exif_namespace, "PixelXDimension", "integer"},
    {exif_namespace, "PixelYDimension", "integer"},
    {exif_namespace, "RelatedSoundFile", "text"},
    {exif_namespace, "Saturation", "integer"},
    {exif_namespace, "SceneCaptureType", "integer"},
    {exif_namespace, "SceneType", "integer"},
    {exif_namespace, "SensingMethod", "integer"},
    {exif_namespace, "Sharpness", "integer"},
    {exif_namespace, "ShutterSpeedValue", "rational"},
    {exif_namespace, "SpatialFrequencyResponse", "oecf/sfr"},
    {exif_namespace, "SpectralSensitivity", "text"},
    {exif_namespace, "SubjectArea", "seq integer"},
    {exif_namespace, "SubjectDistance", "rational"},
    {exif_namespace, "SubjectDistanceRange", "integer"},
    {exif_namespace, "SubjectLocation", "seq integer"},
    {exif_namespace, "UserComment", "lang alt"},
    {exif_namespace, "WhiteBalance", "integer"},
    // pdf (3)
    {pdf_schema_namespace, "Keywords", "text"},
    {pdf_schema_namespace, "PDFVersion", "text"},
    {pdf_schema_namespace, "Producer", "agentname"},
    // photoshop (14)
    {photoshop_namespace, "AuthorsPosition", "text"},
    {photoshop_namespace, "CaptionWriter", "propername"},
    {photoshop_namespace, "Category", "text"},
    {photoshop_namespace, "City", "text"},
    {photoshop_namespace, "Country", "text"},
    {photoshop_namespace, "Credit", "text"},
    {photoshop_namespace, "DateCreated", "date"},
    {photoshop_namespace, "Headline", "text"},
    {photoshop_namespace, "Instructions", "text"},
    {photoshop_namespace, "Source", "text"},
    {photoshop_namespace, "State", "text"},
    {photoshop_namespace, "SupplementalCategories", "text"},
    {photoshop_namespace, "TransmissionReference", "text"},
    {photoshop_namespace, "Urgency", "integer"},
    // tiff (25)
    {tiff_namespace, "Artist", "propername"},
    {tiff_namespace, "BitsPerSample", "seq integer"},
    {tiff_namespace, "Compression", "integer"},
    {tiff_namespace, "Copyright", "lang alt"},
    {tiff_namespace, "DateTime", "date"},
    {tiff_namespace, "ImageDescription", "lang alt"},
    {tiff_namespace, "ImageLength", "integer"},
    {tiff_namespace, "ImageWidth", "integer"},
    {tiff_namespace, "Make", "propername"},
    {tiff_namespace, "Model", "propername"},
    {tiff_namespace, "Orientation", "integer"},
    {tiff_namespace, "PhotometricInterpretation", "integer"},
    {tiff_namespace, "PlanarConfiguration", "integer"},
    {tiff_namespace, "PrimaryChromaticities", "seq rational"},
    {tiff_namespace, "ReferenceBlackWhite", "seq rational"},
    {tiff_namespace, "ResolutionUnit", "integer"},
    {tiff_namespace, "SamplesPerPixel", "integer"},
    {tiff_namespace, "Software", "agentname"},
    {tiff_namespace, "TransferFunction", "seq integer"},
    {tiff_namespace, "WhitePoint", "seq rational"},
    {tiff_namespace, "XResolution", "rational"},
    {tiff_namespace, "YCbCrCoefficients", "seq rational"},
    {tiff_namespace, "YCbCrPositioning", "integer"},
    {tiff_namespace, "YCbCrSubSampling", "seq integer"},
    {tiff_namespace, "YResolution", "rational"},
    // xmpBJ (1)
    {xmp_basic_job_ticket_namespace, "JobRef", "bag job"},
    // xmpMM (16)
    {xmp_media_management_namespace, "DerivedFrom", "resourceref"},
    {xmp_media_management_namespace, "DocumentID", "uri"},
    {xmp_media_management_namespace, "History", "seq resourceevent"},
    {xmp_media_management_namespace, "InstanceID", "uri"},
    {xmp_media_management_namespace, "LastURL", "url"},
    {xmp_media_management_namespace, "ManageTo", "uri"},
    {xmp_media_management_namespace, "ManageUI", "uri"},
    {xmp_media_management_namespace, "ManagedFrom", "resourceref"},
    {xmp_media_management_namespace, "Manager", "agentname"},
    {xmp_media_management_namespace, "ManagerVariant", "text"},
    {xmp_media_management_namespace, "RenditionClass", "renditionclass"},
    {xmp_media_management_namespace, "RenditionOf", "resourceref"},
    {xmp_media_management_namespace, "RenditionParams", "text"},
    {xmp_media_management_namespace, "SaveID", "integer"},
    {xmp_media_management_namespace, "VersionID", "text"},
    {xmp_media_management_namespace, "Versions", "seq version"},
    // xmpRights (5)
    {xmp_rights_namespace, "Certificate", "url"},
    {xmp_rights_namespace, "Marked", "boolean"},
    {xmp_rights_namespace, "Owner", "bag propername"},
    {xmp_rights_namespace, "UsageTerms", "lang alt"},
    {xmp_rights_namespace, "WebStatement", "url"},
    // xmpTPg (2)
    {xmp_paged_text_namespace, "MaxPageSize", "dimensions"},
    {xmp_paged_text_namespace, "NPages", "integer"},
    // xmp (9)
    {xmp_basic_namespace, "Advisory", "bag text"},
    {xmp_basic_namespace, "BaseURL", "url"},
    {xmp_basic_namespace, "CreateDate", "date"},
    {xmp_basic_namespace, "CreatorTool", "agentname"},
    {xmp_basic_namespace, "Identifier", "bag text"},
    {xmp_basic_namespace, "MetadataDate", "date"},
    {xmp_basic_namespace, "ModifyDate", "date"},
    {xmp_basic_namespace, "Nickname", "text"},
    {xmp_basic_namespace, "Thumbnails", "alt thumbnail"},
    // dc (15)
    {dublin_core_namespace, "contributor", "bag propername"},
    {dublin_core_namespace, "coverage", "text"},
    {dublin_core_namespace, "creator", "seq propername"},
    {dublin_core_namespace, "date", "seq date"},
    {dublin_core_namespace, "description", "lang alt"},
    {dublin_core_namespace, "format", "mimetype"},
    {dublin_core_namespace, "identifier", "text"},
    {dublin_core_namespace, "language", "bag locale"},
    {dublin_core_namespace, "publisher", "bag propername"},
    {dublin_core_namespace, "relation", "bag text"},
    {dublin_core_namespace, "rights", "lang alt"},
    {dublin_core_namespace, "source", "text"},
    {dublin_core_namespace, "subject", "bag text"},
    {dublin_core_namespace, "title", "lang alt"},
    {dublin_core_namespace, "type", "bag text"},
    // pdfaid (3)
    {pdfa_identification_namespace, "amd", "text"},
    {pdfa_identification_namespace, "conformance", "text"},
    {pdfa_identification_namespace, "part", "integer"},
}};

// Holds additions and changes relative to the 2004 table, not a complete set: pdfaid has just
// "corr" here, for instance. Four rows repeat a namespace and name from that table.
// SupplementalCategories goes from "text" to "bag text" and GPSMeasureMode from "integer" to
// "text", while ExifVersion and FlashpixVersion keep "text". Code that combines both tables
// therefore meets two entries for these keys and has to choose which wins. A name alone is no key
// either: WhiteBalance is "integer" under exif but "text" under crs. The size is 1 + 2 + 3 + 57 +
// 41 + 2 + 1 + 3 = 110.
constexpr std::array<PredefinedProperty, 110> pdfa_2_or_3_properties = {{
    // pdfaid (1)
    {pdfa_identification_namespace, "corr", "text"},
    // xmp (2)
    {xmp_basic_namespace, "Label", "text"},
    {xmp_basic_namespace, "Rating", "real"},
    // xmpTPg (3)
    {xmp_paged_text_namespace, "Fonts", "bag font"},
    {xmp_paged_text_namespace, "Colorants", "seq colorant"},
    {xmp_paged_text_namespace, "PlateNames", "seq text"},
    // xmpDM (57)
    {xmp_dynamic_media_namespace, "projectRef", "projectlink"},
    {xmp_dynamic_media_namespace, "videoFrameRate", "text"},
    {xmp_dynamic_media_namespace, "videoFrameSize", "dimensions"},
    {xmp_dynamic_media_namespace, "videoPixelAspectRatio", "rational"},
    {xmp_dynamic_media_namespace, "videoAlphaUnityIsTransparent", "boolean"},
    {xmp_dynamic_media_namespace, "videoAlphaPremultipleColor", "colorant"},
    {xmp_dynamic_media_namespace, "videoCompressor", "text"},
    {xmp_dynamic_media_namespace, "audioSampleRate", "integer"},
    {xmp_dynamic_media_namespace, "audioCompressor", "text"},
    {xmp_dynamic_media_namespace, "speakerPlacement", "text"},
    {xmp_dynamic_media_namespace, "fileDataRate", "rational"},
    {xmp_dynamic_media_namespace, "tapeName", "text"},
    {xmp_dynamic_media_namespace, "altTapeName", "text"},
    {xmp_dynamic_media_namespace, "startTimecode", "timecode"},
    {xmp_dynamic_media_namespace, "altTimecode", "timecode"},
    {xmp_dynamic_media_namespace, "duration", "time"},
    {xmp_dynamic_media_namespace, "scene", "text"},
    {xmp_dynamic_media_namespace, "shotName", "text"},
    {xmp_dynamic_media_namespace, "shotDate", "date"},
    {xmp_dynamic_media_namespace, "shotLocation", "text"},
    {xmp_dynamic_media_namespace, "logComment", "text"},
    {xmp_dynamic_media_namespace, "markers", "seq marker"},
    {xmp_dynamic_media_namespace, "contributedMedia", "bag media"},
    {xmp_dynamic_media_namespace, "absPeakAudioFilePath", "uri"},
    {xmp_dynamic_media_namespace, "relativePeakAudioFilePath", "uri"},
    {xmp_dynamic_media_namespace, "videoModDate", "date"},
    {xmp_dynamic_media_namespace, "audioModDate", "date"},
    {xmp_dynamic_media_namespace, "metadataModDate", "date"},
    {xmp_dynamic_media_namespace, "artist", "text"},
    {xmp_dynamic_media_namespace, "album", "text"},
    {xmp_dynamic_media_namespace, "trackNumber", "integer"},
    {xmp_dynamic_media_namespace, "genre", "text"},
    {xmp_dynamic_media_namespace, "copyright", "text"},
    {xmp_dynamic_media_namespace, "releaseDate", "date"},
    {xmp_dynamic_media_namespace, "composer", "text"},
    {xmp_dynamic_media_namespace, "engineer", "text"},
    {xmp_dynamic_media_namespace, "tempo", "real"},
    {xmp_dynamic_media_namespace, "instrument", "text"},
    {xmp_dynamic_media_namespace, "introTime", "time"},
    {xmp_dynamic_media_namespace, "outCue", "time"},
    {xmp_dynamic_media_namespace, "relativeTimestamp", "time"},
    {xmp_dynamic_media_namespace, "loop", "boolean"},
    {xmp_dynamic_media_namespace, "numberOfBeats", "real"},
    {xmp_dynamic_media_namespace, "timeScaleParams", "timescalestretch"},
    {xmp_dynamic_media_namespace, "resampleParams", "resamplestretch"},
    {xmp_dynamic_media_namespace, "beatSpliceParams", "beatsplicestretch"},
    {xmp_dynamic_media_namespace, "videoPixelDepth", "text"},
    {xmp_dynamic_media_namespace, "videoColorSpace", "text"},
    {xmp_dynamic_media_namespace, "videoAlphaMode", "text"},
    {xmp_dynamic_media_namespace, "videoFieldOrder", "text"},
    {xmp_dynamic_media_namespace, "pullDown", "text"},
    {xmp_dynamic_media_namespace, "audioSampleType", "text"},
    {xmp_dynamic_media_namespace, "audioChannelType", "text"},
    {xmp_dynamic_media_namespace, "key", "text"},
    {xmp_dynamic_media_namespace, "stretchMode", "text"},
    {xmp_dynamic_media_namespace, "timeSignature", "text"},
    {xmp_dynamic_media_namespace, "scaleType", "text"},
    // crs (41)
    {camera_raw_namespace, "AutoBrightness", "boolean"},
    {camera_raw_namespace, "AutoContrast", "boolean"},
    {camera_raw_namespace, "AutoExposure", "boolean"},
    {camera_raw_namespace, "AutoShadows", "boolean"},
    {camera_raw_namespace, "BlueHue", "integer"},
    {camera_raw_namespace, "BlueSaturation", "integer"},
    {camera_raw_namespace, "Brightness", "integer"},
    {camera_raw_namespace, "CameraProfile", "text"},
    {camera_raw_namespace, "ChromaticAberrationB", "integer"},
    {camera_raw_namespace, "ChromaticAberrationR", "integer"},
    {camera_raw_namespace, "ColorNoiseReduction", "integer"},
    {camera_raw_namespace, "Contrast", "integer"},
    {camera_raw_namespace, "CropTop", "real"},
    {camera_raw_namespace, "CropLeft", "real"},
    {camera_raw_namespace, "CropBottom", "real"},
    {camera_raw_namespace, "CropRight", "real"},
    {camera_raw_namespace, "CropAngle", "real"},
    {camera_raw_namespace, "CropWidth", "real"},
    {camera_raw_namespace, "CropHeight", "real"},
    {camera_raw_namespace, "CropUnits", "integer"},
    {camera_raw_namespace, "Exposure", "real"},
    {camera_raw_namespace, "GreenHue", "integer"},
    {camera_raw_namespace, "GreenSaturation", "integer"},
    {camera_raw_namespace, "HasCrop", "boolean"},
    {camera_raw_namespace, "HasSettings", "boolean"},
    {camera_raw_namespace, "LuminanceSmoothing", "integer"},
    {camera_raw_namespace, "RawFileName", "text"},
    {camera_raw_namespace, "RedHue", "integer"},
    {camera_raw_namespace, "RedSaturation", "integer"},
    {camera_raw_namespace, "Saturation", "integer"},
    {camera_raw_namespace, "Shadows", "integer"},
    {camera_raw_namespace, "ShadowTint", "integer"},
    {camera_raw_namespace, "Sharpness", "integer"},
    {camera_raw_namespace, "Temperature", "integer"},
    {camera_raw_namespace, "Tint", "integer"},
    {camera_raw_namespace, "ToneCurveName", "text"},
    {camera_raw_namespace, "Version", "text"},
    {camera_raw_namespace, "VignetteAmount", "integer"},
    {camera_raw_namespace, "VignetteMidpoint", "integer"},
    {camera_raw_namespace, "WhiteBalance", "text"},
    {camera_raw_namespace, "ToneCurve", "seq text"},
    // aux (2)
    {exif_aux_namespace, "Lens", "text"},
    {exif_aux_namespace, "SerialNumber", "text"},
    // photoshop (1)
    {photoshop_namespace, "SupplementalCategories", "bag text"},
    // exif (3)
    {exif_namespace, "ExifVersion", "text"},
    {exif_namespace, "FlashpixVersion", "text"},
    {exif_namespace, "GPSMeasureMode", "text"},
}};

// Fields of the structured types, each list in the order of its type's definition.
constexpr std::array job_fields = {
    StructureField{"name", "text"}, StructureField{"url", "url"}, StructureField{"id", "text"}};
// The item type of the "bag font" property Fonts. childFontFiles shows that a field may itself be
// a container, so field types need the same container handling as property types.
constexpr std::array font_fields = {
    StructureField{"fontName", "text"},      StructureField{"fontFamily", "text"},
    StructureField{"fontFace", "text"},      StructureField{"fontType", "text"},
    StructureField{"versionString", "text"}, StructureField{"composite", "boolean"},
    StructureField{"fontFileName", "text"},  StructureField{"childFontFiles", "seq text"}};
// Reached from properties such as duration and introTime, and also from fields of media and
// beatsplicestretch, so a change here affects nested values too. The time itself is split over two
// fields, and "time" is therefore a structure and not a scalar like "date".
constexpr std::array time_fields = {StructureField{"value", "integer"}, StructureField{"scale", "rational"}};
// The array length is deduced from the initializers, so a field can be added without updating a
// count. Each element has to spell out StructureField because the deduction needs typed elements,
// not bare braces.
constexpr std::array flash_fields = {
    StructureField{"Function", "boolean"}, StructureField{"Return", "text"},
    StructureField{"RedEyeMode", "boolean"}, StructureField{"Fired", "boolean"}, StructureField{"Mode", "text"}};
// The item type of contributedMedia. Two of its fields are of type "time", so checking one media
// value fully means a second structured lookup for each of them.
constexpr std::array media_fields = {
    StructureField{"path", "uri"},       StructureField{"track", "text"},      StructureField{"startTime", "time"},
    StructureField{"duration", "time"},  StructureField{"managed", "boolean"}, StructureField{"webStatement", "uri"}};
// The item type of "seq marker". startTime and duration are "any", a name that neither the
// structured nor the scalar lookup recognizes, so code walking these fields has to treat "any" as
// a case of its own. Compare media, whose fields of the same names are "time".
constexpr std::array marker_fields = {
    StructureField{"startTime", "any"}, StructureField{"duration", "any"}, StructureField{"comment", "text"},
    StructureField{"name", "text"},     StructureField{"location", "uri"}, StructureField{"target", "text"},
    StructureField{"type", "text"}};
// The item type of Versions. Its event field is a "resourceevent", so a walk goes down two levels:
// Versions to version, then event to resourceevent. The nesting ends there, since the fields of
// resourceevent are all scalar.
constexpr std::array version_fields = {
    StructureField{"comments", "text"}, StructureField{"modifyDate", "date"}, StructureField{"event", "resourceevent"},
    StructureField{"version", "text"},  StructureField{"modifier", "propername"}};
// Shared by two exif properties, OECF and SpatialFrequencyResponse, which is where the slash in
// its key comes from. Changing a field affects both.
constexpr std::array oecf_sfr_fields = {
    StructureField{"Names", "seq text"}, StructureField{"Values", "seq rational"},
    StructureField{"Columns", "integer"}, StructureField{"Rows", "integer"}};
// One flat list covers all the colour fields, whatever the mode. Nothing in the table ties a mode
// to the fields that go with it, so a lookup yields all thirteen. It serves both the "seq
// colorant" property Colorants and the single value videoAlphaPremultipleColor.
constexpr std::array colorant_fields = {
    StructureField{"swatchName", "text"}, StructureField{"mode", "text"},  StructureField{"type", "text"},
    StructureField{"cyan", "real"},       StructureField{"magenta", "real"}, StructureField{"yellow", "real"},
    StructureField{"black", "real"},      StructureField{"red", "integer"}, StructureField{"green", "integer"},
    StructureField{"blue", "integer"},    StructureField{"L", "real"},      StructureField{"A", "integer"},
    StructureField{"B", "integer"}};
// Used by startTimecode and altTimecode. Unlike "time", both parts are text, so the two keys are
// not interchangeable even though they share a namespace.
constexpr std::array timecode_fields = {StructureField{"timeValue", "text"}, StructureField{"timeFormat", "text"}};
// The item type of the "alt thumbnail" property Thumbnails. The image data is typed as plain text,
// so the type check says nothing about its encoding.
constexpr std::array thumbnail_fields = {
    StructureField{"width", "integer"}, StructureField{"format", "text"}, StructureField{"image", "text"},
    StructureField{"height", "integer"}};
// Resembles the oecf/sfr list but has no Names field, and its Values are "seq integer" instead of
// "seq rational". The two lists cannot be merged.
constexpr std::array cfapattern_fields = {
    StructureField{"Values", "seq integer"}, StructureField{"Columns", "integer"}, StructureField{"Rows", "integer"}};
// Serves properties from different schemas, MaxPageSize in xmpTPg and videoFrameSize in xmpDM. Its
// fields have a namespace of their own, so they are named the same way under either property.
constexpr std::array dimensions_fields = {
    StructureField{"h", "real"}, StructureField{"unit", "text"}, StructureField{"w", "real"}};
// Used by DerivedFrom, ManagedFrom and RenditionOf. Several fields echo xmpMM properties but begin
// with a lower-case letter, such as instanceID beside InstanceID. Matching by exact text keeps
// them apart, so the case must be preserved.
constexpr std::array resourceref_fields = {
    StructureField{"managerVariant", "text"}, StructureField{"manageUI", "uri"},
    StructureField{"versionID", "text"},      StructureField{"instanceID", "uri"},
    StructureField{"manager", "agentname"},   StructureField{"renditionParams", "text"},
    StructureField{"manageTo", "uri"},        StructureField{"documentID", "uri"},
    StructureField{"renditionClass", "renditionclass"}};
// The type of the projectRef property. Both fields are scalar, so no further structured lookup
// follows.
constexpr std::array projectlink_fields = {StructureField{"path", "uri"}, StructureField{"type", "text"}};
// Reached in two ways: as the item type of History and through the event field of version. All
// five field types are scalar.
constexpr std::array resourceevent_fields = {
    StructureField{"softwareAgent", "agentname"}, StructureField{"action", "text"},
    StructureField{"instanceID", "uri"},          StructureField{"parameters", "text"},
    StructureField{"when", "date"}};
// The type of DeviceSettingDescription. It has the Columns and Rows fields of cfapattern and
// oecf/sfr, with a sequence of texts in place of numeric values.
constexpr std::array devicesettings_fields = {
    StructureField{"Columns", "integer"}, StructureField{"Settings", "seq text"}, StructureField{"Rows", "integer"}};
// A structure with a single field is still a structure: the key has to resolve through the
// structured lookup, and "resamplestretch" must not be added to the scalar names.
constexpr std::array resamplestretch_fields = {StructureField{"quality", "text"}};
// The type of timeScaleParams. Its quality field matches the one in resamplestretch, but each list
// stands alone, so an edit to one does not carry over.
constexpr std::array timescalestretch_fields = {
    StructureField{"frameSize", "real"}, StructureField{"frameOverlappingPercentage", "real"},
    StructureField{"quality", "text"}};
// The type of beatSpliceParams. riseInTimeDuration is a nested "time" structure, while
// riseInDecibel is a plain real.
constexpr std::array beatsplicestretch_fields = {
    StructureField{"useFileBeatsMarker", "boolean"}, StructureField{"riseInDecibel", "real"},
    StructureField{"riseInTimeDuration", "time"}};

// Joins a type name to its definition so that the table below can be searched by name while
// callers receive only the definition.
struct NamedStructure {
    // Compared whole and with case, so it must be spelled exactly as in the property and field
    // tables. A mismatch compiles and shows up only as a failed lookup.
    std::string_view key;
    // Pairs the namespace of the structure with its field list. The lists differ in length, from
    // one field to thirteen, yet all entries share this one type.
    StructuredType type;
};

// Rows run from the shortest key to the longest, not alphabetically, so a binary search by name
// would miss entries. Keys must stay unique, because the lookup stops at the first match. The
// field lists have to be defined above this table, but their order among themselves is free, since
// nested types are referred to by name. Types without a namespace of their own borrow one: flash
// uses the exif namespace and marker the xmpDM one.
constexpr std::array structured_types = {
    NamedStructure{"job", {job_type_namespace, job_fields}},
    NamedStructure{"font", {font_type_namespace, font_fields}},
    NamedStructure{"time", {xmp_dynamic_media_namespace, time_fields}},
    NamedStructure{"flash", {exif_namespace, flash_fields}},
    NamedStructure{"media", {xmp_dynamic_media_namespace, media_fields}},
    NamedStructure{"marker", {xmp_dynamic_media_namespace, marker_fields}},
    NamedStructure{"version", {version_type_namespace, version_fields}},
    NamedStructure{"oecf/sfr", {exif_namespace, oecf_sfr_fields}},
    NamedStructure{"colorant", {colorant_type_namespace, colorant_fields}},
    NamedStructure{"timecode", {xmp_dynamic_media_namespace, timecode_fields}},
    NamedStructure{"thumbnail", {thumbnail_type_namespace, thumbnail_fields}},
    NamedStructure{"cfapattern", {exif_namespace, cfapattern_fields}},
    NamedStructure{"dimensions", {dimensions_type_namespace, dimensions_fields}},
    NamedStructure{"resourceref", {resource_ref_type_namespace, resourceref_fields}},
    NamedStructure{"projectlink", {xmp_dynamic_media_namespace, projectlink_fields}},
    NamedStructure{"resourceevent", {resource_event_type_namespace, resourceevent_fields}},
    NamedStructure{"devicesettings", {exif_namespace, devicesettings_fields}},
    NamedStructure{"resamplestretch", {xmp_dynamic_media_namespace, resamplestretch_fields}},
    NamedStructure{"timescalestretch", {xmp_dynamic_media_namespace, timescalestretch_fields}},
    NamedStructure{"beatsplicestretch", {xmp_dynamic_media_namespace, beatsplicestretch_fields}},
};

// None of these names is a key in structured_types, so a name is never both scalar and structured.
// "any" and "lang alt" are in neither table. Code that tries both lookups and finds nothing
// therefore cannot conclude that the type is unknown.
constexpr std::array<std::string_view, 15> scalar_types = {
    "agentname", "boolean", "date", "gpscoordinate", "integer", "locale", "mimetype", "propername",
    "rational", "real", "renditionclass", "text", "uri", "url", "xpath"};

// Contains all 15 scalar names, 11 of the 20 structured ones, and "any" and "lang alt", which
// makes 28. The other nine structured types, such as font, time, marker and timecode, are absent,
// so a name that structured_xmp_type resolves is not necessarily a base type. A new scalar or
// structured type does not appear here by itself; it has to be added by hand along with the size.
constexpr std::array<std::string_view, 28> extension_base_types = {
    "agentname", "any", "boolean", "cfapattern", "colorant", "date", "devicesettings", "dimensions",
    "flash", "gpscoordinate", "integer", "job", "lang alt", "locale", "mimetype", "oecf/sfr",
    "propername", "rational", "real", "renditionclass", "resourceevent", "resourceref", "text",
    "thumbnail", "uri", "url", "version", "xpath"};

}  // namespace

// Gives read access to the 2004 rows in table order, without the later additions and changes.
std::span<const PredefinedProperty> predefined_xmp2004_properties() {
    // The array converts to a span over all 172 elements without copying a row.
    return xmp2004_properties;
}

// Gives the supplementary rows alone. A caller that wants the full set for these parts needs
// predefined_xmp2004_properties as well, and must settle the four keys that occur in both.
std::span<const PredefinedProperty> predefined_pdfa_2_or_3_properties() {
    return pdfa_2_or_3_properties;
}

// Finds the definition of a structured type by its exact key. Container words must be removed
// first: "job" is found, while "bag job" gives nullopt, as do "Job", an empty key and scalar names
// such as "text". Nested field types are not expanded; the caller looks up each one in turn.
std::optional<StructuredType> structured_xmp_type(std::string_view type_key) {
    // The projection makes the search compare only the key of each row, so no temporary
    // NamedStructure is needed. The scan is linear, over 20 rows.
    const auto found = std::ranges::find(structured_types, type_key, &NamedStructure::key);
    // This test has to come before the result is used, since the end iterator must not be
    // dereferenced.
    if (found == structured_types.end()) {
        return std::nullopt;
    }
    // Returns a copy of the definition wrapped in the optional. The field arrays it was built from
    // have static storage and outlive any caller.
    return found->type;
}

// Tells whether a type name stands for a single plain value. The match is exact, so "integer"
// gives true and "seq integer" gives false. False covers structured names, containers, "any" and
// unknown text alike, so it does not say which of these was passed.
bool is_scalar_xmp_type(std::string_view type_key) {
    return std::ranges::find(scalar_types, type_key) != scalar_types.end();
}

// Lists the type names that can be used as base types, in alphabetical order. The names are whole
// entries, so "lang alt" is one item and must not be split at the space as a container type would
// be.
std::span<const std::string_view> base_xmp_types() {
    return extension_base_types;
}

}  // namespace tessik::metadata

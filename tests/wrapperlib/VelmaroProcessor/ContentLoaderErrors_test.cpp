// Every content error of the processor contents file, one small file each: the read fails with
// result 3 and logs the error's exact text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ContentTestSupport.h"

namespace
{
// Each row names one data file and exactly one expected text. A non-empty parseError is checked
// against the single parse-error line. A non-empty closingError is looked for among the lines of
// the mandatory-parameter check that runs after a read.
struct ErrorCase
{
    // File name resolved through ContentTest::DataPath. Its text before the first dot also names
    // the generated test.
    std::string file;
    // Text after "[XML] Error on parse file <path> : ". A CException text goes on with its source
    // position in parentheses; a standard-library or parser text ends there.
    std::string parseError;
    // A line of the closing checks instead, when the read itself succeeds or fails elsewhere.
    std::string closingError;
};

// Texts are kept byte for byte, trailing spaces included, because the check compares them as a
// prefix of the logged line. Several rows share a text, such as "invalid stoi argument", so only
// the file name tells those rows apart.
const std::vector<ErrorCase> kCases = {
    {"err_empty_file.xml", "invalid string position", ""},
    {"err_malformed.xml", "unexpected end of data", ""},
    {"err_no_rootnode.xml", "Node (rootnode) required not defined ", ""},
    {"err_version_missing.xml", "Attribute (version) required not defined", ""},
    {"err_version_no_dot.xml", "Version without . : 1", ""},
    {"err_version_one_dot.xml", "Version without 2 . : 1.0", ""},
    {"err_version_not_number.xml", "invalid stoi argument", ""},
    {"err_processor_no_libpath64.xml", "Attribute (libpath64) required not defined", ""},
    {"err_item_list_no_name.xml", "Attribute (name) required not defined", ""},
    {"err_item_list_duplicate.xml", "Duplicated Item List name Waves", ""},
    {"err_vst_missing.xml", "Node (vst) required not defined ", ""},
    {"err_vst_twice.xml", "Only one vst node is allowed", ""},
    {"err_internal_missing.xml", "Node (internal) required not defined ", ""},
    {"err_internal_twice.xml", "Only one internal node is allowed", ""},
    {"err_node_not_enabled.xml", "Node not enabled group", ""},
    {"err_block_no_nbblock.xml", "Attribute (nbblock) required not defined", ""},
    {"err_param_no_name.xml", "Attribute (name) required not defined", ""},
    {"err_param_no_instance.xml", "Attribute (processor_instance) required not defined", ""},
    {"err_param_unknown_processor.xml", "Processor name not defined Other", ""},
    {"err_param_data_in_vst.xml", "Param Data not allowed in vst params Gain", ""},
    {"err_param_data_without_type.xml", "when using param data specify the size and type Blob", ""},
    {"err_param_data_negative.xml", "Param Data size out of range -4 for param Blob", ""},
    {"err_param_data_too_large.xml", "Param Data size out of range 16777217 for param Blob", ""},
    {"err_singleid_token_missing.xml", "Error when computing SingleId for parameter Gain", ""},
    {"err_singleid_not_number.xml", "invalid stoi argument", ""},
    {"err_internal_midiassignable.xml", "An internal parameter cannot be midiassignable : PluginEnabled", ""},
    {"err_bool_invalid.xml", "Invalid argument for attribute resetable in node Gain: required 0 or 1", ""},
    {"err_mapping_no_max.xml", "Attribute (mapping-max) required not defined", ""},
    {"err_mapping_unknown_curve.xml", "Potard Mapping not found Wobble", ""},
    {"err_bypass.xml", "Useless parameters bypass", ""},
    {"err_automatable.xml", "Useless parameters CanAutomate", ""},
    {"err_midicc.xml", "Useless parameters IsMidiCCHelper", ""},
    {"err_unit.xml", "Unit not defined furlongs for param Gain", ""},
    {"err_paramid_missing.xml", "Error in param ids for node Gain", ""},
    {"err_item_list_unknown.xml", "Item List Nope not existing", ""},
    {"err_item_list_ref_no_name.xml", "Attribute (name) required not defined", ""},
    {"err_item_node_not_enabled.xml", "Node not enabled entry", ""},
    {"err_item_range_no_to.xml", "Attribute (to) required not defined", ""},
    {"err_item_no_text.xml", "Attribute (text) required not defined", ""},
    {"err_item_too_long.xml", "Item too long " + std::string(257, 'x'), ""},
    {"err_item_processorvalue_missing.xml", "Attribute (processorvalue) required not defined", ""},
    {"err_ids_gap.xml", "internal ids are not starting at zero or contiguous", ""},
    {"err_name_twice.xml", "Parameter CPU already existing.", ""},
    {"err_block_id_out_of_range.xml", "Param id out of range in block Voice for param Voice_Gain", ""},
    {"err_too_many_params.xml", "Too many params in the vst table, at most 1000", ""},
    {"err_too_many_elements.xml", "Contents file too large: more than 20000 elements to read", ""},
    {"err_too_many_items.xml", "Contents file too large: item lists and data exceed 1048576 bytes", ""},
    {"err_mandatory_missing.xml", "", "[XML] Missing Internal Params mandatory"},
    {"err_mandatory_name.xml", "",
     "[XML] Internal Params Mandatory (2147483651) shoud be MIDI Channel but is MIDI channel"},
    {"err_mandatory_notsetmodified.xml", "",
     "[XML] Internal Params Mandatory kParamIdMidiAssignmentChanged shoud have the flag notPresetModified = 1"},
    {"err_mandatory_transmitted.xml", "",
     "[XML] Internal Params Mandatory kParamIdMidiAssignmentChanged shoud have the flag kTransmittedToProcessor = 0"},
};

// Joins the logging fixture, whose mSink gathers the messages of the read, with the parameter
// interface, so each kCases row runs as a separate test.
class ContentErrorsTest : public ContentTest::LoggedFixture, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(ContentErrorsTest, ReadFailsWithTheErrorText)
{
    const ErrorCase& c = GetParam();
    const std::string path = ContentTest::DataPath(c.file);
    ContentTest::TestContentLoader loader;
    // Result 3 is expected for every row; 0 would mean the file was accepted.
    EXPECT_EQ(loader.ParseFile(path), 3u);

    const std::string parsePrefix = "[XML] Error on parse file " + path + " : ";
    // Every message with the parse-error prefix is gathered, whatever path it names, so a second
    // parse error from any file makes the count check below fail.
    std::vector<std::string> parseErrors;
    for (const std::string& message : mSink.Messages())
        if (message.rfind("[XML] Error on parse file ", 0) == 0)
            parseErrors.push_back(message);

    if (!c.parseError.empty())
    {
        // Exactly one line is allowed: the read has to stop at its first content error rather than
        // go on and log more.
        ASSERT_EQ(parseErrors.size(), 1u);
        const std::string expected = parsePrefix + c.parseError;
        const std::string& logged = parseErrors[0];
        // The expected prefix includes the path, so this also proves the logged path is the file
        // that was read.
        ASSERT_EQ(logged.substr(0, expected.size()), expected);
        const std::string rest = logged.substr(expected.size());
        // After the expected text comes either nothing or a parenthesised source position. This
        // also keeps an expected "Version without . : 1" from matching a logged "Version without .
        // : 12", since the rest would be "2".
        EXPECT_TRUE(rest.empty() || rest[0] == '(') << logged;
    }
    else
    {
        // Rows of the closing checks parse fully, so no parse-error line may appear.
        EXPECT_TRUE(parseErrors.empty());
        const auto messages = mSink.Messages();
        // The closing text must equal a whole logged message, not just start one.
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.closingError), messages.end());
        // The final failure line is the fixed text followed directly by the path, with nothing
        // between them.
        EXPECT_TRUE(mSink.HasMessageStartingWith(
            "[XML] CheckInternalVelmaroMandatoryParameterDescriptors failed, exit." + path));
    }
}

// Builds the instance name from the file name up to its first dot: "err_version_no_dot.xml" gives
// "err_version_no_dot". A name without a dot is kept whole, since find returns npos.
std::string CaseName(const ::testing::TestParamInfo<ErrorCase>& info)
{
    return info.param.file.substr(0, info.param.file.find('.'));
}

// One test per kCases row, each listed under the prefix "Fixtures".
INSTANTIATE_TEST_SUITE_P(Fixtures, ContentErrorsTest, ::testing::ValuesIn(kCases), CaseName);
}

/*
 * The help text is kept as five fixed wide strings with CRLF line ends. PrintUsage writes them in
 * the order Description, Usage, Examples, Rights, Warning, one Write call per block.
 */
#include "usage_text.h"

namespace docseal {
namespace {

// The heading is underlined with dashes, and the three blank lines at the end separate this block
// from the Usage block that follows.
const wchar_t kDescription[] =
    L"Description\r\n"
    L"-----------\r\n"
    L"Quvex decryption and encryption tool for AD RMS.\r\n"
    L"\r\n"
    L"\r\n"
    L"\r\n";

// The syntax lines show /encrypt in two forms, one with /template and one with /user plus /rights,
// and continuation lines are indented to line up under the command. Option descriptions start in a
// fixed column, and a description that is too long for its name starts on the next line at that
// column.
const wchar_t kUsage[] =
    L"Usage\r\n"
    L"-----\r\n"
    L"docseal [/decrypt <location>]\r\n"
    L"             [/encrypt <location> </template <name> [issuer]> [/highstrength] \r\n"
    L"                       [/revoke] [/MicrosoftIRMV1]]\r\n"
    L"             [/encrypt <location> </user <name> /rights <rights> [issuer]>\r\n"
    L"                       [/highstrength] [/revoke] [/MicrosoftIRMV1]]\r\n"
    L"             [/showtemplates [/sync]] [/preserveattributes]\r\n"
    L"             [/showencryption <location>]\r\n"
    L"             [/log <log_file> [/append] [/simple]] [/silent]\r\n"
    L"\r\n"
    L"  /decrypt location      Decrypt all RMS protected content under location\r\n"
    L"\r\n"
    L"  /encrypt location      Encrypt all content under location\r\n"
    L"\r\n"
    L"  /highstrength          Encrypt all content to high-strength algorithm\r\n"
    L"\r\n"
    L"  /revoke                Encrypt all content can be revoked by administrator\r\n"
    L"\r\n"
    L"  /template name [issuer]\r\n"
    L"                         Encrypt all content to rms_template_name whose \r\n"
    L"                         issuer is template_issuer\r\n"
    L"\r\n"
    L"  /showencryption location\r\n"
    L"                         Show the encrypted information of the document\r\n"
    L"\r\n"
    L"  /showtemplates         Show the available templates\r\n"
    L"\r\n"
    L"  /sync                  Synchronize the rights policy templates from the server\r\n"
    L"\r\n"
    L"  /preserveattributes    Preserve all file attributes\r\n"
    L"\r\n"
    L"  /log log_file          Log output to log_file\r\n"
    L"\r\n"
    L"  /append                Append output to log_file\r\n"
    L"\r\n"
    L"  /simple                Simple single-line logging\r\n"
    L"\r\n"
    L"  /silent                Disable console output\r\n"
    L"\r\n"
    L"  /MicrosoftIRMV1        Check to use the Microsoft IRM version\r\n"
    L"\r\n"
    L"\r\n";

// Long example commands continue on a following line indented by two spaces. The /user example is
// made of three adjacent literals that join into a single command line ending in "/revoke".
const wchar_t kExamples[] =
    L"Examples\r\n"
    L"--------\r\n"
    L"docseal.exe /decrypt \\\\Share\\Folder /log docseal.log\r\n"
    L"\r\n"
    L"docseal.exe /encrypt C:\\Documents\\Folder /template TemplateName\r\n"
    L"  /log C:\\Logs\\docseal.log\r\n"
    L"\r\n"
    L"docseal.exe /encrypt \\\\Share\\file.pdf /template TemplateName IssuerName\r\n"
    L"  /log C:\\Logs\\docseal.log /append /simple /preserveattributes\r\n"
    L"\r\n"
    L"docseal.exe /encrypt C:\\Documents\\Folder /user alice@example.com,bob@example.com /rights "
    L"VIEW,ANNOTATE "
    L"/revoke\r\n"
    L"\r\n"
    L"\r\n"
    L"\r\n";

// These are the words accepted after /rights and are joined with commas, as in "VIEW,ANNOTATE" in
// the examples. Each name is padded so its description starts in the same column.
const wchar_t kRights[] =
    L"Rights\r\n"
    L"--------\r\n"
    L"ALL             Full control\r\n"
    L"VIEW            View document\r\n"
    L"PRINTLOW        Print with low resolution\r\n"
    L"PRINTHIGH       Print with high resolution\r\n"
    L"FILLFORM        Fill in a form\r\n"
    L"ANNOTATE        Comment in the document\r\n"
    L"ASSEMBLE        Manage pages and bookmarks\r\n"
    L"MODIFY          Modify document\r\n"
    L"EXTRACTACCESS   Content copying for accessibility\r\n"
    L"EXTRACT         Extract the contents of the document\r\n"
    L"RUNJAVASCRIPT   Run JavaScript\r\n"
    L"\r\n"
    L"\r\n";

// The notes are numbered paragraphs wrapped by hand at a fixed width, with a blank line between
// them and two blank lines at the end.
const wchar_t kWarning[] =
    L"Warning\r\n"
    L"--------\r\n"
    L"1.The PDF file protected by dynamic security watermark will be saved in Quvex\r\n"
    L"protected PDF format and can only be opened by Quvex product. Dynamic security\r\n"
    L"watermarks automatically display viewer identity information on protected PDF\r\n"
    L"files.This provides additional security to protected files from being\r\n"
    L"compromised by users copying confidential information through mechanisms such\r\n"
    L"as screen shots, cameras, and video capture.\r\n"
    L"\r\n"
    L"2.Please refer to user manual to configure the web service when trying using\r\n"
    L"the 'revoke' command or the extended policy (access times and print times).\r\n"
    L"\r\n"
    L"\r\n";

}  // namespace

// Each block goes to the console as a whole string, and the initializer list fixes their order.
void PrintUsage(ConsoleWriter& console) {
  for (const wchar_t* block : {kDescription, kUsage, kExamples, kRights, kWarning})
    console.Write(block);
}

}  // namespace docseal

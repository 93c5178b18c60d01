// Functions of the protection library sealcore, as docseal and sealdesk call them. Bound through
// the import table; exported undecorated on both architectures (one calling convention, fixed
// here).
#ifndef SEALSUITE_INTERFACES_SEALCORE_H
#define SEALSUITE_INTERFACES_SEALCORE_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

// On x64 the compiler ignores __cdecl, so the platform's single convention applies; on 32-bit x86
// it has the caller pop the arguments. Caller declarations and the library's exports must agree on
// it, so changing it breaks binding to a library already built.
#define QRMS_CALL __cdecl

#if defined(SEALCORE_BUILDING_LIBRARY)
// Only the library's own build defines SEALCORE_BUILDING_LIBRARY, and there every declaration
// below becomes an export.
#define QRMS_API __declspec(dllexport)
#else
// Callers get import declarations, so each call goes through the import table; a caller that
// defined the macro would declare exports instead.
#define QRMS_API __declspec(dllimport)
#endif

// Every call returns 0 or one of these 32-bit codes.
typedef uint32_t QRMS_RESULT;

// Success is zero. QRMS_RESULT is unsigned and every failure code listed here has its top bit set,
// so results are compared with QRMS_S_OK; a signed "less than zero" test does not apply to this
// type.
#define QRMS_S_OK 0x00000000u
// Its value lies outside the 0x800502xx block that holds the other library codes, so a range test
// on that block does not catch it.
#define QRMS_E_ALREADY_INITIALIZED 0x800704DFu
// All bits set; read as an int32_t it is -1.
#define QRMS_E_UNKNOWN 0xFFFFFFFFu

// Codes that the callers test by name.
#define QRMS_E_INVALID_PATH 0x80050219u
// The values of this group have gaps between them, so no range test covers them. Callers compare a
// result with one of these names, so a changed value would stop matching what an already built
// library returns.
#define QRMS_E_TEMPLATE_NOT_FOUND 0x8005021Bu
#define QRMS_E_PASSWORD_PROTECTED 0x8005021Eu
#define QRMS_E_NOT_PDF 0x8005021Fu
#define QRMS_E_CANNOT_OPEN 0x80050220u
#define QRMS_E_UNSUPPORTED_SECURITY 0x80050221u
#define QRMS_E_CERTIFICATE_ENCRYPTED 0x80050222u
#define QRMS_E_ALREADY_PROTECTED 0x80050223u
#define QRMS_E_SIGNED 0x80050224u
#define QRMS_E_FILE_ACCESS 0x80050225u
#define QRMS_E_EXCEPTION 0x80050226u
#define QRMS_E_GET_ATTRIBUTES 0x80050227u
#define QRMS_E_PRESERVE_ATTRIBUTES 0x80050228u
#define QRMS_E_NOT_PROTECTED 0x80050229u
#define QRMS_E_NO_OWNER_RIGHT 0x8005022Au
#define QRMS_E_XFA 0x8005022Fu
#define QRMS_E_OPEN_INFO 0x8005023Au
#define QRMS_E_NOT_OWNER 0x80050253u
#define QRMS_E_SHARED_REVIEW 0x80050255u
#define QRMS_E_FILE_REVOKED 0x80050257u
#define QRMS_E_CERTIFICATE_REVOKED 0x80050258u
#define QRMS_E_ATTACHMENT_ONLY 0x80050259u

// Codes of the library's own argument and state checks.
#define QRMS_E_NOT_INITIALIZED 0x80050201u
// This group runs without gaps from 0x80050201 to 0x8005020A, below the caller-tested group that
// starts at 0x80050219, so the two groups never share a value.
#define QRMS_E_INVALID_ARGUMENT 0x80050202u
#define QRMS_E_INVALID_HANDLE 0x80050203u
#define QRMS_E_OUT_OF_MEMORY 0x80050204u
#define QRMS_E_BUFFER_TOO_SMALL 0x80050205u
#define QRMS_E_INDEX_OUT_OF_RANGE 0x80050206u
#define QRMS_E_STORE_UNAVAILABLE 0x80050207u
#define QRMS_E_NO_MESSAGE 0x80050208u
#define QRMS_E_TEMPLATE_FILE 0x80050209u
#define QRMS_E_NO_SOURCE 0x8005020Au

// Language of every error text the callers ask for.
#define QRMS_LANGUAGE_ENGLISH_US 1033u

// Initialisation modes: a user account, or a computer account (principal name "name$@domain").
#define QRMS_MODE_USER 1
// The modes are 1 and 2; zero names no mode.
#define QRMS_MODE_MACHINE 2

// RightsMask bits.
#define QRMS_RIGHT_ALL 0x001u
// Each right is one distinct bit, so a mask is their OR, and all eleven together make 0x7FF. ALL
// is a bit of its own, 0x001, and not the OR of the others, so a caller testing a mask that has
// not been through the library's normalising checks ALL as well as the right itself.
#define QRMS_RIGHT_VIEW 0x002u
#define QRMS_RIGHT_PRINTLOW 0x004u
#define QRMS_RIGHT_PRINTHIGH 0x008u
#define QRMS_RIGHT_FILLFORM 0x010u
#define QRMS_RIGHT_ANNOTATE 0x020u
#define QRMS_RIGHT_ASSEMBLE 0x040u
#define QRMS_RIGHT_MODIFY 0x080u
#define QRMS_RIGHT_EXTRACTACCESS 0x100u
#define QRMS_RIGHT_EXTRACT 0x200u
#define QRMS_RIGHT_RUNJAVASCRIPT 0x400u

// Opaque handles owned by the library; each goes back through its family's release call.
typedef struct QRMSSealer_* QRMSSealerHandle;
// Each handle points to its own incomplete struct, so passing one family's handle to another
// family's call is a type mismatch for the compiler, and callers can never reach a handle's
// contents.
typedef struct QRMSDecryptor_* QRMSDecryptorHandle;
typedef struct QRMSEncryptInfo_* QRMSEncryptInfoHandle;
typedef struct QRMSCusTemplate_* QRMSCusTemplateHandle;
typedef struct QRMSWatermark_* QRMSWatermarkHandle;
typedef struct QRMSWatermarkNode_* QRMSWatermarkNodeHandle;
typedef struct QRMSWatermarkRender_* QRMSWatermarkRenderHandle;

// Request-address kinds of a custom template.
#define QRMS_REQUEST_MAIL_ADDRESS 1
// The kind goes with the text of Get/SetRequestAdditionalPermission: 1 marks the text as a mail
// address, 2 as any other request address.
#define QRMS_REQUEST_OTHER 2

// Function modes of a custom template's content expiration: never or after days (I), or on a date
// (II).
#define QRMS_FUNCTION_MODE_I 1
#define QRMS_FUNCTION_MODE_II 2

// Start-up, error texts and buffers. Strings read "two-call" take a buffer or NULL and an in/out
// length in wide characters including the terminator.
QRMS_API QRMS_RESULT QRMS_CALL QRMS_Initialize(int32_t mode);
// Gives the text for a code in the given language under the two-call rule: a first call with a
// NULL buffer learns the length, and a second call with a buffer of that many wide characters
// receives the text.
QRMS_API QRMS_RESULT QRMS_CALL QRMS_GetErrorMessage(QRMS_RESULT code, uint32_t language,
                                                    wchar_t* buffer, uint32_t* length);
// It is the only release call here that takes a wchar_t*, while the other families hand out
// strings through wchar_t** outputs.
QRMS_API QRMS_RESULT QRMS_CALL QRMS_ReleaseBuffer(wchar_t* buffer);

// Protector.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_Create(QRMSSealerHandle* sealer);
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_Release(QRMSSealerHandle sealer);
// The location names the files to protect. GetFileCount counts them, and the index of GetFile and
// Protect picks one of them, so this call comes before those three.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_SetSource(QRMSSealerHandle sealer,
                                                    const wchar_t* location);
// The count bounds the index that GetFile and Protect take.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_GetFileCount(QRMSSealerHandle sealer, int32_t* count);
// Gives the index-th file's path under the two-call rule, so a loop can show each file before
// protecting it.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_GetFile(QRMSSealerHandle sealer, int32_t index,
                                                  wchar_t* buffer, uint32_t* length);
// Chooses an issuer's template by the name that GetTemplateName gives for that issuer; the
// reserved argument has no meaning given in this header.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_SetTemplate(QRMSSealerHandle sealer,
                                                      const wchar_t* issuer,
                                                      const wchar_t* templateName,
                                                      int32_t reserved);
// Makes the same choice from a custom template handle, from QRMSCusTemplate_Create or
// QRMSCusTemplate_Load, instead of a name.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_SetTemplateII(QRMSSealerHandle sealer,
                                                        const wchar_t* issuer,
                                                        QRMSCusTemplateHandle customTemplate,
                                                        int32_t reserved);
// This setter and the next two take an int32_t read as a switch: zero is off, and any other value
// is on.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_SetDynamicRevoked(QRMSSealerHandle sealer,
                                                            int32_t revocable);
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_SetPreserveFileAttr(QRMSSealerHandle sealer,
                                                              int32_t preserve);
// This one takes a version number rather than a switch.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_SetMicrosoftIRMVersion(QRMSSealerHandle sealer,
                                                                 int32_t version);
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_SetHighStrengthAlgorithm(QRMSSealerHandle sealer,
                                                                   int32_t highStrength);
// Protects the index-th file of the source with the template chosen through SetTemplate or
// SetTemplateII.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_Protect(QRMSSealerHandle sealer, int32_t index,
                                                  int32_t reserved);
// The owner window is only handed on (sealdesk passes its page); docseal passes NULL.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_GetIssuerCount(QRMSSealerHandle sealer, void* ownerWindow,
                                                         int32_t* count);
// The index runs over the count from GetIssuerCount. The name comes back under the two-call rule
// and is what SetTemplate, SetTemplateII and GetTemplateCount take as their issuer.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_GetIssuer(QRMSSealerHandle sealer, int32_t index,
                                                    int32_t reserved, wchar_t* buffer,
                                                    uint32_t* length);
// Counts the templates of one issuer; sync is an int32_t switch.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_GetTemplateCount(QRMSSealerHandle sealer,
                                                           const wchar_t* issuer, int32_t sync,
                                                           int32_t reserved, int32_t* count);
// The index runs over GetTemplateCount's count for the same issuer, and the name it gives is what
// SetTemplate takes as templateName.
QRMS_API QRMS_RESULT QRMS_CALL QRMSSealer_GetTemplateName(QRMSSealerHandle sealer, int32_t index,
                                                          const wchar_t* issuer, int32_t reserved,
                                                          wchar_t* buffer, uint32_t* length);

// Decryptor.
QRMS_API QRMS_RESULT QRMS_CALL QRMSDecryptor_Create(QRMSDecryptorHandle* decryptor);
QRMS_API QRMS_RESULT QRMS_CALL QRMSDecryptor_Release(QRMSDecryptorHandle decryptor);
// Works as the sealer's source does: the location gives the files that GetFileCount counts, and
// GetFile and Decrypt pick one of them by index.
QRMS_API QRMS_RESULT QRMS_CALL QRMSDecryptor_SetSource(QRMSDecryptorHandle decryptor,
                                                       const wchar_t* location);
QRMS_API QRMS_RESULT QRMS_CALL QRMSDecryptor_GetFileCount(QRMSDecryptorHandle decryptor,
                                                          int32_t* count);
QRMS_API QRMS_RESULT QRMS_CALL QRMSDecryptor_GetFile(QRMSDecryptorHandle decryptor, int32_t index,
                                                     wchar_t* buffer, uint32_t* length);
QRMS_API QRMS_RESULT QRMS_CALL QRMSDecryptor_SetPreserveFileAttr(QRMSDecryptorHandle decryptor,
                                                                 int32_t preserve);
// Decrypts the index-th file of the source.
QRMS_API QRMS_RESULT QRMS_CALL QRMSDecryptor_Decrypt(QRMSDecryptorHandle decryptor, int32_t index,
                                                     int32_t reserved);

// Encryption information of one protected file.
QRMS_API QRMS_RESULT QRMS_CALL QRMSEncryptInfo_Create(QRMSEncryptInfoHandle* info);
QRMS_API QRMS_RESULT QRMS_CALL QRMSEncryptInfo_Release(QRMSEncryptInfoHandle info);
// Takes the path of one file, where the sealer and the decryptor take a location that may give
// several files.
QRMS_API QRMS_RESULT QRMS_CALL QRMSEncryptInfo_SetSource(QRMSEncryptInfoHandle info,
                                                         const wchar_t* path);
// The name and description come back as strings through wchar_t** rather than through caller
// buffers, and lcid gives their language.
QRMS_API QRMS_RESULT QRMS_CALL QRMSEncryptInfo_GetIdentification(QRMSEncryptInfoHandle info,
                                                                 uint32_t* lcid, wchar_t** name,
                                                                 wchar_t** description);
QRMS_API QRMS_RESULT QRMS_CALL QRMSEncryptInfo_GetUserCount(QRMSEncryptInfoHandle info,
                                                            int32_t* count);
// The index runs over GetUserCount, and the user text that comes back is what GetRight takes.
QRMS_API QRMS_RESULT QRMS_CALL QRMSEncryptInfo_GetUser(QRMSEncryptInfoHandle info, int32_t index,
                                                       wchar_t** user);
// Answers that user's mask of QRMS_RIGHT_ bits.
QRMS_API QRMS_RESULT QRMS_CALL QRMSEncryptInfo_GetRight(QRMSEncryptInfoHandle info,
                                                        const wchar_t* user, uint32_t* rights);

// Custom templates. A NULL folder means the default folder (application data, then
// "\Quvex Software\RMS\UnofficialTemplates"). Load reads the index-th template of the folder that
// the last GetCount listed.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_Create(QRMSCusTemplateHandle* customTemplate);
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_Release(QRMSCusTemplateHandle customTemplate);
// The index picks which identification entry to set, and lcid gives the language of its name and
// description; GetIdentificationCount and GetIdentification read the entries back.
QRMS_API QRMS_RESULT QRMS_CALL
QRMSCusTemplate_SetIdentification(QRMSCusTemplateHandle customTemplate, int32_t index,
                                  uint32_t lcid, const wchar_t* name, const wchar_t* description);
// Gives one user a mask of QRMS_RIGHT_ bits, which the library normalises as described at the
// rights calls.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetUserAndRights(
    QRMSCusTemplateHandle customTemplate, const wchar_t* user, uint32_t rights);
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetContentExpirationI(
    QRMSCusTemplateHandle customTemplate, int32_t neverExpires, int32_t days);
QRMS_API QRMS_RESULT QRMS_CALL
QRMSCusTemplate_SetUseLicenseExpirationDays(QRMSCusTemplateHandle customTemplate, int32_t days);
// Writes the template as a file in the folder; GetCount and Load read such folders back.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_Save(QRMSCusTemplateHandle customTemplate,
                                                    const wchar_t* folder);
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetCount(const wchar_t* folder, int32_t* count);
// Because the index is into the list of the last GetCount, GetCount runs first. The loaded handle
// comes back through customTemplate and goes to QRMSCusTemplate_Release like any other.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_Load(int32_t index,
                                                    QRMSCusTemplateHandle* customTemplate,
                                                    int32_t reserved);
QRMS_API QRMS_RESULT QRMS_CALL
QRMSCusTemplate_GetIdentificationCount(QRMSCusTemplateHandle customTemplate, int32_t* count);
QRMS_API QRMS_RESULT QRMS_CALL
QRMSCusTemplate_GetIdentification(QRMSCusTemplateHandle customTemplate, int32_t index,
                                  uint32_t* lcid, wchar_t** name, wchar_t** description);
// Deletes the template's file; the handle itself still goes to QRMSCusTemplate_Release.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_DeleteFile(QRMSCusTemplateHandle customTemplate);
QRMS_API QRMS_RESULT QRMS_CALL
QRMSCusTemplate_RemoveAllIdentification(QRMSCusTemplateHandle customTemplate);

// Users and rights. The library normalises a mask: ALL implies every right, any right implies VIEW.
QRMS_API QRMS_RESULT QRMS_CALL
QRMSCusTemplate_GetUserAndRightsCount(QRMSCusTemplateHandle customTemplate, int32_t* count);
// The index runs over GetUserAndRightsCount, and the rights come back as a mask of QRMS_RIGHT_
// bits.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetUserAndRights(
    QRMSCusTemplateHandle customTemplate, int32_t index, wchar_t** user, uint32_t* rights);
QRMS_API QRMS_RESULT QRMS_CALL
QRMSCusTemplate_RemoveUserAndRights(QRMSCusTemplateHandle customTemplate, const wchar_t* user);
// Takes only the given bits away from one user, whereas RemoveUserAndRights removes the user
// altogether.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_RemoveSpecifyRights(
    QRMSCusTemplateHandle customTemplate, const wchar_t* user, uint32_t rights);
// A null text means no request address; an empty text sets none.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetRequestAdditionalPermission(
    QRMSCusTemplateHandle customTemplate, wchar_t** text, int32_t* kind);
// The kind is QRMS_REQUEST_MAIL_ADDRESS or QRMS_REQUEST_OTHER.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetRequestAdditionalPermission(
    QRMSCusTemplateHandle customTemplate, int32_t kind, const wchar_t* text);

// Expiration (dates in local time).
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetFunctionMode(QRMSCusTemplateHandle customTemplate,
                                                               int32_t* mode);
// Gives the switch and the days as SetContentExpirationI takes them.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetExpirationI(QRMSCusTemplateHandle customTemplate,
                                                              int32_t* neverExpires, int32_t* days);
// Gives the six parts of the local date and time that SetContentExpirationII takes.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetExpirationII(QRMSCusTemplateHandle customTemplate,
                                                               int32_t* year, int32_t* month,
                                                               int32_t* day, int32_t* hour,
                                                               int32_t* minute, int32_t* second);
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetContentExpirationII(
    QRMSCusTemplateHandle customTemplate, int32_t year, int32_t month, int32_t day, int32_t hour,
    int32_t minute, int32_t second);
// The use-license expiration in days, kept apart from the content expiration.
QRMS_API QRMS_RESULT QRMS_CALL
QRMSCusTemplate_GetUseLicenseExpirationDays(QRMSCusTemplateHandle customTemplate, int32_t* days);

// Watermark carried by a template: its profile name and encoded value. Get answers a non-zero code
// when there is none; SetWatermarkI(NULL, NULL) removes it.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetWatermark(QRMSCusTemplateHandle customTemplate,
                                                            wchar_t** name, wchar_t** value);
// Takes the name and value in the same pair form that GetWatermark gives back.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetWatermarkI(QRMSCusTemplateHandle customTemplate,
                                                             const wchar_t* name,
                                                             const wchar_t* value);
// Takes the watermark from a profile handle instead of a name and a value.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetWatermarkIII(QRMSCusTemplateHandle customTemplate,
                                                               QRMSWatermarkHandle watermark);

// Limits: -1 (or NULL) means no limit.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetAccessCount(QRMSCusTemplateHandle customTemplate,
                                                              int32_t* count);
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetAccessCount(QRMSCusTemplateHandle customTemplate,
                                                              int32_t count);
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetPrintCount(QRMSCusTemplateHandle customTemplate,
                                                             int32_t* count);
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetPrintCount(QRMSCusTemplateHandle customTemplate,
                                                             int32_t count);
// The first and last strings bound a range of addresses.
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetIPRestrict(QRMSCusTemplateHandle customTemplate,
                                                             wchar_t** first, wchar_t** last);
QRMS_API QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetIPRestrict(QRMSCusTemplateHandle customTemplate,
                                                             const wchar_t* first,
                                                             const wchar_t* last);
// Page lists such as "1-3,5,9-*".
QRMS_API QRMS_RESULT QRMS_CALL
QRMSCusTemplate_GetViewablePages(QRMSCusTemplateHandle customTemplate, wchar_t** pages);
// Takes a page list in the form shown above, where an open end is written "*".
QRMS_API QRMS_RESULT QRMS_CALL
QRMSCusTemplate_SetViewablePages(QRMSCusTemplateHandle customTemplate, const wchar_t* pages);

// Watermark profiles: named lists of text nodes, one file "<name>.xml" per profile in the watermark
// folder (application data, then "\Quvex Software\RMS\Watermark"). A renamed profile is saved to
// the file of its new name, and its old file in that folder goes once the new one is written; Save
// never replaces another profile's file. LoadI reads the index-th profile of the folder the last
// GetCount listed.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_Create(QRMSWatermarkHandle* watermark);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_Release(QRMSWatermarkHandle watermark);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_SetName(QRMSWatermarkHandle watermark,
                                                     const wchar_t* name);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_GetName(QRMSWatermarkHandle watermark, wchar_t** name);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_Save(QRMSWatermarkHandle watermark,
                                                  const wchar_t* folder);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_GetCount(const wchar_t* folder, int32_t* count);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_LoadI(int32_t index, QRMSWatermarkHandle* watermark);
// Reads one profile file from a full path rather than by index.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_LoadII(const wchar_t* path,
                                                    QRMSWatermarkHandle* watermark);
// From a name and an encoded value (base64 of a zlib stream of the profile's UTF-16LE XML).
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_LoadIII(const wchar_t* name, const wchar_t* value,
                                                     QRMSWatermarkHandle* watermark);
// Gives this profile's encoded value, the form that LoadIII takes.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_GetValue(QRMSWatermarkHandle watermark,
                                                      wchar_t** value);
// Deletes the profile's file; the handle still goes to QRMSWatermark_Release.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_DeleteFile(QRMSWatermarkHandle watermark);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_GetNodeCount(QRMSWatermarkHandle watermark,
                                                          int32_t* count);
// Nodes handed out are copies that remember their profile; UpdateNode writes one back.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_GetNodeI(QRMSWatermarkHandle watermark, int32_t index,
                                                      QRMSWatermarkNodeHandle* node);
// Finds a node by its name instead of its index.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_GetNodeII(QRMSWatermarkHandle watermark,
                                                       const wchar_t* name,
                                                       QRMSWatermarkNodeHandle* node);
// Adds a node handle to the profile; RemoveNodeII takes a node out again by name.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_AddNode(QRMSWatermarkHandle watermark,
                                                     QRMSWatermarkNodeHandle node);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermark_RemoveNodeII(QRMSWatermarkHandle watermark,
                                                          const wchar_t* name);

// Watermark nodes.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_Create(QRMSWatermarkNodeHandle* node);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_Release(QRMSWatermarkNodeHandle node);
// Writes a node from GetNodeI or GetNodeII back into its profile. Changes made to such a copy
// reach the profile only through this call.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_UpdateNode(QRMSWatermarkNodeHandle node);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetName(QRMSWatermarkNodeHandle node,
                                                         const wchar_t* name);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetName(QRMSWatermarkNodeHandle node,
                                                         wchar_t** name);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContent(QRMSWatermarkNodeHandle node,
                                                            const wchar_t* content);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContent(QRMSWatermarkNodeHandle node,
                                                            wchar_t** content);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentFontName(QRMSWatermarkNodeHandle node,
                                                                    const wchar_t* fontName);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentFontName(QRMSWatermarkNodeHandle node,
                                                                    wchar_t** fontName);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentFontSize(QRMSWatermarkNodeHandle node,
                                                                    int32_t size);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentFontSize(QRMSWatermarkNodeHandle node,
                                                                    int32_t* size);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentUnderLine(QRMSWatermarkNodeHandle node,
                                                                     int32_t underline);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentUnderLine(QRMSWatermarkNodeHandle node,
                                                                     int32_t* underline);
// A Windows COLORREF in the form 0x00BBGGRR, as the RGB macro builds it, with red in the low byte.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentColor(QRMSWatermarkNodeHandle node,
                                                                 uint32_t colorref);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentColor(QRMSWatermarkNodeHandle node,
                                                                 uint32_t* colorref);
// 0 left, 1 centre, 2 right.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentAlignType(QRMSWatermarkNodeHandle node,
                                                                     int32_t align);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentAlignType(QRMSWatermarkNodeHandle node,
                                                                     int32_t* align);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentRotation(QRMSWatermarkNodeHandle node,
                                                                    int32_t degrees);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentRotation(QRMSWatermarkNodeHandle node,
                                                                    int32_t* degrees);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentOpacity(QRMSWatermarkNodeHandle node,
                                                                   int32_t opacity);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentOpacity(QRMSWatermarkNodeHandle node,
                                                                   int32_t* opacity);
// 0 = not scaled, else 1..100 percent of the target page.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentScale(QRMSWatermarkNodeHandle node,
                                                                 int32_t scale);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentScale(QRMSWatermarkNodeHandle node,
                                                                 int32_t* scale);
// Positions: a distance in a unit (0 inches, 1 percent, 2 centimetres, 3 millimetres, 4 picas,
// 5 points) from an anchor (vertical: 0 top, 1 centre, 2 bottom; horizontal: 0 left, 1 centre, 2
// right).
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentVerticalPosition(
    QRMSWatermarkNodeHandle node, float distance, int32_t unit, int32_t anchor);
// Gives back the distance, unit and anchor in the form the matching setter takes.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentVerticalPosition(
    QRMSWatermarkNodeHandle node, float* distance, int32_t* unit, int32_t* anchor);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetContentHorizontalPosition(
    QRMSWatermarkNodeHandle node, float distance, int32_t unit, int32_t anchor);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetContentHorizontalPosition(
    QRMSWatermarkNodeHandle node, float* distance, int32_t* unit, int32_t* anchor);
// Pages a node applies to: all pages or a range (I), or a page list (II); subset 0 all, 1 even, 2
// odd.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetImpactPageI(QRMSWatermarkNodeHandle node,
                                                                int32_t allPages, int32_t firstPage,
                                                                int32_t lastPage, int32_t subset);
// Reads back the range form: the allPages switch, the first and last page, and the subset.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetImpactPageI(QRMSWatermarkNodeHandle node,
                                                                int32_t* allPages,
                                                                int32_t* firstPage,
                                                                int32_t* lastPage, int32_t* subset);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_SetImpactPageII(QRMSWatermarkNodeHandle node,
                                                                 const wchar_t* pages,
                                                                 int32_t subset);
// Reads back the page-list form and its subset.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetImpactPageII(QRMSWatermarkNodeHandle node,
                                                                 wchar_t** pages, int32_t* subset);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkNode_GetImpactMode(QRMSWatermarkNodeHandle node,
                                                               int32_t* mode);

// Preview renderer over a window of the caller: Rendering(NULL, NULL) clears, (profile, NULL) draws
// the profile, (profile, node) one node; the window is repainted by the library. GetDC gives the
// renderer's memory device context, at least as large as the window.
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkRender_Create(void* previewWindow,
                                                          QRMSWatermarkRenderHandle* renderer);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkRender_Release(QRMSWatermarkRenderHandle renderer);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkRender_Rendering(QRMSWatermarkRenderHandle renderer,
                                                             QRMSWatermarkHandle watermark,
                                                             QRMSWatermarkNodeHandle node);
QRMS_API QRMS_RESULT QRMS_CALL QRMSWatermarkRender_GetDC(QRMSWatermarkRenderHandle renderer,
                                                         void** deviceContext);

#ifdef __cplusplus
}
#endif

#endif

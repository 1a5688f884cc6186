// The mail operations of the Kivra host: mail files filled by the router,
// the messages in them, and new mail handed to the router.
//
// A mail file is a database made from the template "mailbox.kvt"; a
// message is a document in it. The common rules of host.h apply (statuses,
// handles, caller's buffers of `size` bytes always terminated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/host_types.h"

// Header items of a message, for HostMailGetItem and HostMailSetHeaderItem.
inline constexpr uint16_t kMailItemSendTo = 0;         // recipient (new mail)
inline constexpr uint16_t kMailItemFrom = 2;           // sender
inline constexpr uint16_t kMailItemSubject = 3;
inline constexpr uint16_t kMailItemPostedDate = 4;     // "YYYY-MM-DD HH:MM:SS" (read only)
inline constexpr uint16_t kMailItemRecipients = 7;     // recipient list (new mail)
inline constexpr uint16_t kMailItemRouteTo = 9;        // routing recipient (new mail)
inline constexpr uint16_t kMailItemReturnReceipt = 23; // "1" when a receipt is asked for

// ---------------------------------------------------------------- mail files

// Opens an existing mail file; 259 when it does not exist, 265 for an
// empty name.
[[nodiscard]] HostStatus HostMailOpenFile(std::string_view path, HostHandle* file);
// Creates a mail file from `templ` (e.g. "mailbox.kvt") with `title` as its
// title and opens it. kHostErrFileExists when the file exists already, 265
// for an empty name.
[[nodiscard]] HostStatus HostMailCreateFile(std::string_view path, std::string_view templ,
                                            std::string_view title, HostHandle* file);
HostStatus HostMailCloseFile(HostHandle file);
// The host's daily care of a mail file (compacting it).
HostStatus HostMailDailyUpkeep(HostHandle file);

// The messages of an open mail file, oldest first: *list is a new memory
// handle (the caller unlocks and frees it), *address its locked contents
// (*count DocumentIds), both 0/nullptr when the file holds no message.
[[nodiscard]] HostStatus HostMailGetMessageList(HostHandle file, HostHandle* list,
                                                DocumentId** address, uint16_t* count);

// Opens message `index` (from 0) of a message list.
[[nodiscard]] HostStatus HostMailOpenMessage(HostHandle file, HostHandle list, uint16_t index,
                                             HostHandle* message);
HostStatus HostMailCloseMessage(HostHandle message);

// The originator's address; *length gets the characters copied.
[[nodiscard]] HostStatus HostMailGetOriginator(HostHandle message, char* buffer, uint16_t size,
                                               uint16_t* length);
// A header item (kMailItem...) as text; an absent item gives length 0 and
// status 0.
[[nodiscard]] HostStatus HostMailGetItem(HostHandle message, uint16_t item, char* buffer,
                                         uint16_t size, uint16_t* length);
// The number of recipients of this mail file's copy of the message. The
// router never gives a copy more than kMailCopyMaxRecipients (a longer list
// is split over several copies); a copy that has more anyway gives
// kHostErrTooManyRecipients and a count of 0.
inline constexpr size_t kMailCopyMaxRecipients = 0xFFFF;
[[nodiscard]] HostStatus HostMailGetRecipientCount(HostHandle message, uint16_t* count);
// Recipient `index` (from 0) of this mail file's copy of the message.
[[nodiscard]] HostStatus HostMailGetRecipient(HostHandle message, uint16_t index, char* buffer,
                                              uint16_t size, uint16_t* length);
// Splits "user@domain" (also "user @ domain", or a name without "@": all
// user, no domain) into the user name and the domain.
[[nodiscard]] HostStatus HostMailParseAddress(std::string_view address, char* user,
                                              uint16_t user_size, char* domain,
                                              uint16_t domain_size);

// Writes the body (item `item_name`, empty: the standard body) as text to
// `path`, wrapping lines longer than `line_width` and putting
// `line_separator` between the pieces of a wrapped line; with
// `convert_tabs` 1 a tab becomes blanks. A missing file is created (0600);
// an existing one is replaced only when it is a regular file of this user
// with no other name: a symbolic link, a hard link, a pipe or another
// user's file gives kHostErrIo and is left as it is.
[[nodiscard]] HostStatus HostMailBodyToFile(HostHandle message, std::string_view item_name,
                                            std::string_view line_separator, uint16_t line_width,
                                            uint16_t convert_tabs, std::string_view path);

// Records the recipients (indexes as for HostMailGetRecipient) delivered.
[[nodiscard]] HostStatus HostMailMarkDelivered(HostHandle message,
                                               std::span<const uint16_t> recipients);
// Sends the originator a delivery report for the recipient when the message
// asked for a return receipt; otherwise does nothing and gives 0.
[[nodiscard]] HostStatus HostMailReportDelivery(HostHandle message, uint16_t recipient);
// Records the recipients not delivered and sends the originator a delivery
// failure report with the reason.
[[nodiscard]] HostStatus HostMailMarkFailed(HostHandle message,
                                            std::span<const uint16_t> recipients,
                                            std::string_view reason);
// Removes message `index` of the list from the mail file.
[[nodiscard]] HostStatus HostMailRemoveMessage(HostHandle file, HostHandle list, uint16_t index);

// A batch of the writes to a mail file (marks, removals), as HostBeginBatch
// gives one for a database: HostMailCommitBatch makes them durable
// together; HostMailAbortBatch, or closing the file and the messages opened
// from it, undoes them. The router cannot deliver into the file meanwhile.
// Reports to originators go into the router's mailbox at once, outside it.
[[nodiscard]] HostStatus HostMailBeginBatch(HostHandle file);
[[nodiscard]] HostStatus HostMailCommitBatch(HostHandle file);
HostStatus HostMailAbortBatch(HostHandle file);

// ---------------------------------------------------------------- new mail

// A new message to be sent (flags 0).
[[nodiscard]] HostStatus HostMailCreateMessage(uint16_t flags, HostHandle* message);
// Sets a header item (kMailItemFrom, kMailItemSendTo, kMailItemRecipients,
// kMailItemRouteTo, kMailItemSubject).
[[nodiscard]] HostStatus HostMailSetHeaderItem(HostHandle message, uint16_t item,
                                               std::string_view value);
// A new, empty body buffer; *size is its length so far (0).
[[nodiscard]] HostStatus HostMailCreateBody(HostHandle* body, uint32_t* size);
// Appends one line to the body; *size grows.
[[nodiscard]] HostStatus HostMailAppendBodyLine(HostHandle body, uint32_t* size,
                                                std::string_view line);
// Attaches the body to the message (the message takes it over; two flags 0).
[[nodiscard]] HostStatus HostMailAddBody(HostHandle message, HostHandle body, uint32_t size,
                                         uint16_t flags, uint16_t reserved);
// Puts the message into the router's mailbox ("mail.box" in the data
// directory) and releases it, whatever the result.
[[nodiscard]] HostStatus HostMailSendMessage(HostHandle message);

// Where the router would deliver mail for an address (a person's name, or
// user@domain), by the address book as it is now: 0 and the mail file as
// the address book names it, or kHostErrNotFound and the router's reason
// why nowhere (mail for a domain that leaves through the machine's mail
// command gives kHostErrNotFound too). Reads the address book; changes
// nothing.
[[nodiscard]] HostStatus HostMailResolve(std::string_view address, std::string* mailFile,
                                         std::string* reason);

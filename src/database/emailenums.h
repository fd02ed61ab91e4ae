#pragma once

// Standard folder of a stored message; Trash, Spam and Favorite are flags.
// Fixed underlying types: a stored code outside the known set stays defined.
enum EmailType : int { Inbox = 0, Outbox = 1, Sent = 2, Drafts = 3 };

enum MessageImportance : int { LowImportance = 0, NormalImportance = 1, HighImportance = 2 };

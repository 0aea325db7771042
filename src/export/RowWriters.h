#pragma once
// The row writers of the table export, one per category family (see ExportJob.h for
// what a writer does). Each takes the category's top-level records as the results view
// or the command line chose them, and a filter for the members of group records.
//
//   ExportJob job(CategoryId::ShortMessage);
//   WriteMessageRows(job, conversations, onlyDeleted);   // filter: null keeps all
#include "export/ExportJob.h"
#include "records/BaseItem.h"
#include "records/Fields.h"

// Writes the records through a category's writer.
using RowWriter = void (*)(ExportJob& job, const ItemList& records, RecordFilter members);

// Conversations (DBITEM_MsgFriend): one line per message under "ExportHeadMessage":
// name, time, direction, text.
void WriteMessageRows(ExportJob& job, const ItemList& conversations, RecordFilter members);
// Persons (DBITEM_AdrBFriend): 16 columns under "ExportHeadAddrBook".
void WriteContactRows(ExportJob& job, const ItemList& contacts, RecordFilter members);
// WeChat contacts (DBITEM_WxFriend) under "ExportHeadWxBook": user name, nickname, alias,
// region, remark, gender, signature, other; a chat room's member names last.
void WriteWxContactRows(ExportJob& job, const ItemList& contacts, RecordFilter members);
// WeChat conversations (DBITEM_WxFriend with DBITEM_WxChat members) under
// "ExportWxHeader": conversation, sender, gender, time, direction, text.
void WriteWxChatRows(ExportJob& job, const ItemList& conversations, RecordFilter members);

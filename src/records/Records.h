#pragma once
// Every record family.
#include "records/BaseItem.h"
#include "records/Categories.h"
#include "records/ContactRecords.h"
#include "records/DbRecords.h"
#include "records/FileRecords.h"
#include "records/MessageRecords.h"
#include "records/NoteRecords.h"
#include "records/TextConv.h"
#include "records/TimeText.h"
#include "records/WhatsAppRecords.h"
#include "records/MediaRecords.h"

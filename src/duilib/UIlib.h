#pragma once
// The skin toolkit: include this one header.
#include "duilib/UIBase.h"
#include "duilib/UIContainer.h"
#include "duilib/UIControls.h"
#include "duilib/UIList.h"
#include "duilib/UIManager.h"
#include "duilib/UIWindow.h"

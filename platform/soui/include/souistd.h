// The window toolkit: include this one header.
#pragma once
#include "SApp.h"
#include "SCtrls.h"
#include "SCaption.h"
#include "SEvents.h"
#include "SLayout.h"
#include "SObject.h"
#include "SResProvider.h"
#include "SRichEdit.h"
#include "SSkin.h"
#include "SStyle.h"
#include "STranslator.h"
#include "SWnd.h"

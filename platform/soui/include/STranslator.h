// Language packs: translations of window texts by context, and the fonts a language re-faces.
#pragma once
#include "SObject.h"

namespace SOUI {

enum { LD_XML = 1 };  // ITranslator::Load: pData is a pugi::xml_node*

struct ITranslator : IObjRef {
  // <language name=…><font face=…/><context name=…><item src=…>text</item></context></language>
  virtual BOOL Load(LPVOID pData, UINT uType) = 0;
  // The language's name, at most 64 characters with the terminator.
  virtual void GetName(wchar_t szName[64]) = 0;
  // False when the language has no item for the text in that context.
  virtual BOOL tr(const SStringW& strSrc, const SStringW& strCtx, SStringW& strOut) = 0;
  // The face this language gives the UI font; empty when it keeps it.
  virtual SStringW GetFontFace() = 0;
};

struct ITranslatorMgr : IObjRef {
  virtual void SetLanguage(const SStringW& strLang) = 0;
  virtual SStringW GetLanguage() = 0;
  virtual BOOL CreateTranslator(ITranslator** ppTranslator) = 0;
  virtual BOOL InstallTranslator(ITranslator* pTranslator) = 0;
  // By the language's name; false when none of that name is installed.
  virtual BOOL UninstallTranslator(const SStringW& strName) = 0;
  // Installed languages newest first: the context, then no context; else the text itself.
  virtual SStringW tr(const SStringW& strSrc, const SStringW& strCtx) = 0;
  // The face of the newest installed language that sets one.
  virtual SStringW GetFontFace() = 0;
};

BOOL CreateTranslatorMgr(IObjRef** ppObj);

}  // namespace SOUI

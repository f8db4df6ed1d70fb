/*
 * Clears and copies the HTTP request and response record by groups of fields (common, request,
 * response) chosen with a set. DoAssignEx clears the chosen groups through the virtual DoClearEx
 * and then copies the source's values for the same groups. The server record extends both methods:
 * it calls the base first and then handles its bound address and query parameters.
 */
#include "ZTUriData.h"

#include "ZTSysUtils.h"

namespace zt {

// ---- TUriDataZTBase

TUriDataZTBase::TUriDataZTBase()
    : fRequestHeaders(std::make_unique<TStringList>()),
      fResponseHeaders(std::make_unique<TStringList>()),
      fUriZT(std::make_unique<TUriZT>()) {}

TUriDataZTBase::~TUriDataZTBase() = default;

String TUriDataZTBase::ResponseTextWithCode() const {
  // With no code, only the reason text is returned, which may be empty.
  if (ResponseCode == 0) return ResponseTextDecoded;
  String code = u"[" + IntToStr(ResponseCode) + u"]";
  // For example, code 404 with text "Not Found" gives "Not Found [404]", and code 404 with empty
  // text gives "[404]".
  return ResponseTextDecoded.empty() ? code : ResponseTextDecoded + u" " + code;
}

String TUriDataZTBase::ContentTypeAsStr() const { return AnsiLowerCase(Trim(ContentType)); }

String TUriDataZTBase::ConInfo(bool aResponse) const {
  String r = UriFull() + u" " + RESTRequestMethod2String(RequestMethod);
  if (aResponse) r += u" " + IntToStr(ResponseCode) + u" " + ResponseTextDecoded;
  return r;
}

void TUriDataZTBase::DoClearEx(TUriDataBaseTypes aParts) {
  if (aParts.Contains(udbtCommon)) {
    Usrname.clear();
    Usrpass.clear();
    ContentEncoding.clear();
    ContentType.clear();
    CharSet.clear();
    fUriZT->Clear();
  }
  if (aParts.Contains(udbtRequest)) {
    fRequestHeaders->Clear();
    RequestMethod = rmPOST;
    RequestData.clear();
  }
  if (aParts.Contains(udbtResponse)) {
    fResponseHeaders->Clear();
    fCommon_RemoteIP.clear();
    ResponseData.clear();
    OverrideResponseCharSet.clear();
    ResponseTextDecoded.clear();
    // Drops only this record's share of the stream; a copy made by Assign still holds it.
    ResponseStream.reset();
    ResponseStreamFree = false;
    CommunicationState = csNone;
    ResponseCode = 0;
  }
}

void TUriDataZTBase::DoAssignEx(const TUriDataZTBase& aSource, TUriDataBaseTypes aParts) {
  // Assigning to itself returns at once, since clearing would otherwise wipe the source before it
  // is read.
  if (&aSource == this) return;
  // Groups outside aParts keep their values; the chosen ones start empty before the copy.
  DoClearEx(aParts);
  if (aParts.Contains(udbtCommon)) {
    fUriZT->Assign(*aSource.fUriZT);
    Usrname = aSource.Usrname;
    Usrpass = aSource.Usrpass;
    ContentEncoding = aSource.ContentEncoding;
    ContentType = aSource.ContentType;
    CharSet = aSource.CharSet;
  }
  if (aParts.Contains(udbtRequest)) {
    RequestMethod = aSource.RequestMethod;
    RequestData = aSource.RequestData;
  }
  if (aParts.Contains(udbtResponse)) {
    fCommon_RemoteIP = aSource.fCommon_RemoteIP;
    ResponseData = aSource.ResponseData;
    // Both records now share one stream object.
    ResponseStream = aSource.ResponseStream;
    ResponseStreamFree = aSource.ResponseStreamFree;
    ResponseCode = aSource.ResponseCode;
    ResponseTextDecoded = aSource.ResponseTextDecoded;
    CommunicationState = aSource.CommunicationState;
  }
}

// ---- TUriDataZTServer

TUriDataZTServer::TUriDataZTServer() : fRequestUriParams(std::make_unique<TStringList>()) {}

void TUriDataZTServer::DoClearEx(TUriDataBaseTypes aParts) {
  TUriDataZTBase::DoClearEx(aParts);
  if (aParts.Contains(udbtCommon)) BoundToIP.clear();
  if (aParts.Contains(udbtRequest)) fRequestUriParams->Clear();
}

void TUriDataZTServer::DoAssignEx(const TUriDataZTBase& aSource, TUriDataBaseTypes aParts) {
  if (&aSource == this) return;
  TUriDataZTBase::DoAssignEx(aSource, aParts);
  // The base assign cleared through the virtual DoClearEx, so these are
  // empty already when the source is a plain record.
  auto* src = dynamic_cast<const TUriDataZTServer*>(&aSource);
  // When the source is a plain base record, there is nothing more to copy.
  if (!src) return;
  if (aParts.Contains(udbtCommon)) BoundToIP = src->BoundToIP;
  if (aParts.Contains(udbtRequest)) fRequestUriParams->Assign(*src->fRequestUriParams);
}

}  // namespace zt

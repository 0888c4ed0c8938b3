// The numbered requests and events carried by CXDispatch::DoCommand.
// The receiver alone gives an id its meaning: the same number means different
// things to the document (SH_CMD_), to an application (AP_EVENT_, AP_CMD_) and
// to the instrument (DC_CMD_).
#pragma once

#include <cstdint>

// Requests to the host document.
constexpr int32_t SH_CMD_GETKX = 1;
constexpr int32_t SH_CMD_GETQZ = 2;
constexpr int32_t SH_CMD_GETAP = 3;
constexpr int32_t SH_CMD_GETDC = 4;
// From here on the numbers overlap with the application's events: 4000 is this request to the
// document but AP_EVENT_ONACTIVATEVIEW to an application. The number alone does not show that an
// id went to the wrong receiver.
constexpr int32_t SH_CMD_ADDLIBRARYDETECTOR = 4000;
constexpr int32_t SH_CMD_GETLIBRARYDETECTOR = 4001;
// Detectors, markers and tasks share one layout: add, get, an ignored number, count. Here that is
// 4000, 4001, 4002 and 4003; markers use 4050 to 4053 and tasks 4070 to 4073. The third number has
// no SH_CMD_ name but stands in kHostNoOpRequests and in the catalogue.
constexpr int32_t SH_CMD_GETLIBRARYDETECTORCOUNT = 4003;
constexpr int32_t SH_CMD_GETDOCDETECTOR = 4006;
constexpr int32_t SH_CMD_GETDOCDETECTORCOUNT = 4007;
constexpr int32_t SH_CMD_GETDETECTORBYNAME = 4008;
constexpr int32_t SH_CMD_SELECTANALYSISDETECTOR = 4009;
constexpr int32_t SH_CMD_GETANALYSISDETECTOR = 4010;
constexpr int32_t SH_CMD_GETWELL = 4030;
constexpr int32_t SH_CMD_SETWELL = 4031;
constexpr int32_t SH_CMD_GETWELLCOUNT = 4032;
constexpr int32_t SH_CMD_SETWELLCOLOR = 4033;
constexpr int32_t SH_CMD_SELECTWELLRANGE = 4034;
constexpr int32_t SH_CMD_GETPLATEROWS = 4035;
constexpr int32_t SH_CMD_GETPLATECOLUMNS = 4036;
constexpr int32_t SH_CMD_GETWELLSELECTION = 4037;
constexpr int32_t SH_CMD_GETCALLSUMMARY = 4038;
constexpr int32_t SH_CMD_CLEARWELLCALLS = 4039;
constexpr int32_t SH_CMD_UPDATEPLATEWELLS = 4040;
constexpr int32_t SH_CMD_GETPLATE = 4045;
constexpr int32_t SH_CMD_GETPLATEWELLS = 4046;
constexpr int32_t SH_CMD_SETPLATE = 4047;
constexpr int32_t SH_CMD_ADDLIBRARYMARKER = 4050;
constexpr int32_t SH_CMD_GETLIBRARYMARKER = 4051;
constexpr int32_t SH_CMD_GETLIBRARYMARKERCOUNT = 4053;
constexpr int32_t SH_CMD_GETDOCMARKER = 4054;
constexpr int32_t SH_CMD_GETDOCMARKERCOUNT = 4055;
// A second name for this number follows, so a switch can hold a case for only one of the two; both
// together are rejected as duplicates.
constexpr int32_t SH_CMD_GETMARKERBYNAME = 4056;
// The same request as its callers name it.
constexpr int32_t SH_CMD_GETWELLMARKER = SH_CMD_GETMARKERBYNAME;
constexpr int32_t SH_CMD_SETINSPECTORMARKERMODE = 4057;
constexpr int32_t SH_CMD_ADDTASK = 4070;
constexpr int32_t SH_CMD_GETTASK = 4071;
constexpr int32_t SH_CMD_GETTASKCOUNT = 4073;
constexpr int32_t SH_CMD_SETMAINPANEL = 4100;
constexpr int32_t SH_CMD_POPULATE = 4101;
constexpr int32_t SH_CMD_RECALCLAYOUT = 4102;
constexpr int32_t SH_CMD_SEARCHID = 4103;
constexpr int32_t SH_CMD_SHOWPLATEGRID = 4110;
constexpr int32_t SH_CMD_SHOWPLATEGRIDFIXED = 4111;
constexpr int32_t SH_CMD_HIDEPLATEGRID = 4112;
constexpr int32_t SH_CMD_GETPLATEGRIDMODE = 4113;
constexpr int32_t SH_CMD_PRINTPLATEGRID = 4114;
constexpr int32_t SH_CMD_ENABLEMENUITEM = 4120;
constexpr int32_t SH_CMD_CHECKMENUITEM = 4121;
// The getters are not next to the setters: 4123 goes with SH_CMD_GETDATAFLAG, 4270, and 4124 with
// SH_CMD_GETDATAFLAG2, 4271. The number just before, 4122, is one of the ignored ones.
constexpr int32_t SH_CMD_SETDATAFLAG = 4123;
constexpr int32_t SH_CMD_SETDATAFLAG2 = 4124;
constexpr int32_t SH_CMD_PUREDYEMANAGER = 4125;
constexpr int32_t SH_CMD_PUREDYEWIZARD = 4126;
constexpr int32_t SH_CMD_INSERTMENU = 4127;
constexpr int32_t SH_CMD_INSERTFILESUBMENU = 4128;
constexpr int32_t SH_CMD_HASPLATEINFO = 4129;
constexpr int32_t SH_CMD_GETMENUSTATE = 4130;
constexpr int32_t SH_CMD_SETLOCKEDDRAGCURSOR = 4140;
constexpr int32_t SH_CMD_SETDRAGCURSOR = 4141;
constexpr int32_t SH_CMD_SETMELTCURSOR = 4142;
constexpr int32_t SH_CMD_SETCURSOR172 = 4143;
constexpr int32_t SH_CMD_SETTOOLCURSOR = 4144;
constexpr int32_t SH_CMD_SETARROWCURSOR = 4145;
constexpr int32_t SH_CMD_SETINSPECTORPOSNEGMODE = 4160;
constexpr int32_t SH_CMD_SETINSPECTORALTPOSNEGMODE = 4161;
constexpr int32_t SH_CMD_GETRQDATATYPE = 4162;
constexpr int32_t SH_CMD_GETRQCALIBRATORTEXT = 4163;
constexpr int32_t SH_CMD_GETRQORIENTATION = 4164;
constexpr int32_t SH_CMD_SETSTATUSRUNNING = 4211;
constexpr int32_t SH_CMD_SETSTATUSCONNECTED = 4212;
constexpr int32_t SH_CMD_GETAPPLICATIONNAME = 4230;
constexpr int32_t SH_CMD_GETTHERMALPROTOCOL = 4240;
constexpr int32_t SH_CMD_SETTHERMALPROTOCO = 4241;
// The order of set and get differs from pair to pair: 4240 gets the thermal protocol and 4241 sets
// it, while 4242 sets the run type and 4243 gets it. Taking a neighbouring number for the other
// half of a pair can therefore write where a read was meant.
constexpr int32_t SH_CMD_SETRUNTYPE = 4242;
constexpr int32_t SH_CMD_GETRUNTYPE = 4243;
constexpr int32_t SH_CMD_SETINSTRUMENTPANEL = 4244;
constexpr int32_t SH_CMD_GETINSTRUMENTPANEL = 4245;
constexpr int32_t SH_CMD_ISACQUISITIONDONE = 4248;
constexpr int32_t SH_CMD_PRINTSTUDY = 4258;
constexpr int32_t SH_CMD_GETDOCUMENT = 4259;
constexpr int32_t SH_CMD_SETMODIFIED = 4260;
constexpr int32_t SH_CMD_GETTITLETEXT = 4261;
constexpr int32_t SH_CMD_GETTITLE = 4262;
constexpr int32_t SH_CMD_SAVEDOCUMENT = 4263;
constexpr int32_t SH_CMD_ISMODIFIED = 4264;
constexpr int32_t SH_CMD_CHECKPLATESETUP = 4265;
constexpr int32_t SH_CMD_CHECKBACKGROUNDFILE = 4266;
constexpr int32_t SH_CMD_CHECKPUREDYEPLATE = 4267;
constexpr int32_t SH_CMD_STOREFIRSTSAMPLENAME = 4268;
constexpr int32_t SH_CMD_ISANALYZED = 4269;
constexpr int32_t SH_CMD_GETDATAFLAG = 4270;
constexpr int32_t SH_CMD_GETDATAFLAG2 = 4271;
constexpr int32_t SH_CMD_ANALYZE = 4272;
constexpr int32_t SH_CMD_SETANALYZED = 4273;
constexpr int32_t SH_CMD_DETACHINSTRUMENT = 4274;
constexpr int32_t SH_CMD_RUNSTARTED = 4275;
constexpr int32_t SH_CMD_GETANALYSISSETTINGSMAP = 4276;
constexpr int32_t SH_CMD_GETANALYSISSETTINGS = 4277;
constexpr int32_t SH_CMD_RUNFINISHED = 4278;
constexpr int32_t SH_CMD_ISRUNFINISHED = 4279;
// The numbers skip 4280 and 4281. Neither is in the catalogue, so IsHostRequest is false for both;
// a gap like this differs from an ignored number, which is accepted.
constexpr int32_t SH_CMD_GETMELTPARAMS = 4282;
constexpr int32_t SH_CMD_SETCYCLECOUNT = 4283;
constexpr int32_t SH_CMD_GETCYCLECOUNT = 4284;
constexpr int32_t SH_CMD_RESULTSCHANGED = 4285;
constexpr int32_t SH_CMD_ISRESULTSCHANGED = 4286;
constexpr int32_t SH_CMD_ISANALYZED2 = 4287;
constexpr int32_t SH_CMD_LOOKUPRESULTS = 4289;
constexpr int32_t SH_CMD_GETAMPDATAFLAG = 4290;
constexpr int32_t SH_CMD_SETAMPDATAFLAG = 4291;
constexpr int32_t SH_CMD_ISRUNNING = 4292;
constexpr int32_t SH_CMD_GETPLATEINFO = 4293;
constexpr int32_t SH_CMD_SETRUNSTATUS = 4295;
constexpr int32_t SH_CMD_GETCONFIDENCE = 4296;
constexpr int32_t SH_CMD_GETWELLTEXT = 4297;
constexpr int32_t SH_CMD_GETGLOBALTEXT = 4298;
constexpr int32_t SH_CMD_OMITWELL = 4299;
constexpr int32_t SH_CMD_GETFILEMANAGER = 4300;
constexpr int32_t SH_CMD_STORECALIBRATION = 4301;
constexpr int32_t SH_CMD_GETPLATEDYES = 4302;
constexpr int32_t SH_CMD_GETPLATEDETECTORS = 4303;
constexpr int32_t SH_CMD_GETDOCDETECTORNAMES = 4305;
constexpr int32_t SH_CMD_GETWELLDYES = 4306;
constexpr int32_t SH_CMD_LOADDYELIST = 4307;
constexpr int32_t SH_CMD_ISTEMPLATE = 4308;
constexpr int32_t SH_CMD_CLEARACQUISITION = 4309;
constexpr int32_t SH_CMD_STARTACQUISITION = 4310;
constexpr int32_t SH_CMD_CHECKPREREADWELLS = 4311;
constexpr int32_t SH_CMD_GETPREPOSTFLAGS = 4312;
constexpr int32_t SH_CMD_ISPOSTREADONLY = 4313;
constexpr int32_t SH_CMD_GETMAXDYESPERWELL = 4314;
constexpr int32_t SH_CMD_GETSTUDYDETECTORS = 4315;
constexpr int32_t SH_CMD_GETUSEDSTUDYDETECTORS = 4316;
constexpr int32_t SH_CMD_GETDETECTORSAMPLES = 4317;
constexpr int32_t SH_CMD_EXPORTSAMPLESETUP = 4320;
constexpr int32_t SH_CMD_EXPORTCALIBRATION = 4321;
constexpr int32_t SH_CMD_EXPORTSPECTRA = 4322;
constexpr int32_t SH_CMD_EXPORTCOMPONENT = 4323;
constexpr int32_t SH_CMD_EXPORTDELTARN = 4324;
constexpr int32_t SH_CMD_EXPORTCT = 4325;
constexpr int32_t SH_CMD_EXPORTDISSOCIATION = 4326;
constexpr int32_t SH_CMD_GETDYELIST = 4351;
constexpr int32_t SH_CMD_GETDETECTORMANAGER = 4352;
constexpr int32_t SH_CMD_GETWELLINSPECTOR = 4353;
constexpr int32_t SH_CMD_GETDETECTORSTORE = 4354;
constexpr int32_t SH_CMD_GETMARKERSTORE = 4355;
constexpr int32_t SH_CMD_ANALYSISSETTINGS = 4356;
constexpr int32_t SH_CMD_SHOWWELLINSPECTOR = 4357;
constexpr int32_t SH_CMD_HASPREREADDATA = 4358;
constexpr int32_t SH_CMD_GETRQDIALOGSETTING2 = 4359;
constexpr int32_t SH_CMD_GETRQDIALOGCALIBRATOR = 4360;
constexpr int32_t SH_CMD_SETRQSETTING2 = 4361;
constexpr int32_t SH_CMD_GETRQCALIBRATOR = 4363;
constexpr int32_t SH_CMD_GETRQSETTING2 = 4364;
constexpr int32_t SH_CMD_GETRQTYPEGROUP = 4365;
// The getter is SH_CMD_GETCONFIDENCE, 4296, in another run of numbers. The next number, 4367, has
// no name but is accepted and ignored.
constexpr int32_t SH_CMD_SETCONFIDENCE = 4366;
// The catalogue has nothing between 4367 and 5000, nor between 5000 and 5905. A test by range,
// such as 4000 to 5910, would let through numbers the document answers with -1.
constexpr int32_t SH_CMD_GETSTAGECOUNT = 5000;
constexpr int32_t SH_CMD_ADDSTUDYPLATES = 5905;
constexpr int32_t SH_CMD_GETMULTIPLATELIST = 5906;
constexpr int32_t SH_CMD_PREPAREQUERYLIST = 5907;
constexpr int32_t SH_CMD_REMOVESTUDYPLATE = 5908;
constexpr int32_t SH_CMD_GETSTUDYPLATES = 5910;
// Stands in kHostNoOpRequests as well as in the catalogue, so a sender gets the answer 0 although
// the document does nothing with it. It is the one ignored number with an SH_CMD_ name; the other
// seven have none.
constexpr int32_t SH_CMD_SETSAVED = 4294;

// Accepted by the document and ignored.
constexpr int32_t kHostNoOpRequests[] = {4002, 4052, 4072, 4104, 4105, 4122, 4294, 4367};

// Every id the document answers with 0; anything else answers -1.
constexpr int32_t kHostRequestCatalogue[] = {
    1, 2, 3, 4, 4000, 4001, 4002, 4003, 4006, 4007,
    4008, 4009, 4010, 4030, 4031, 4032, 4033, 4034, 4035, 4036,
    4037, 4038, 4039, 4040, 4045, 4046, 4047, 4050, 4051, 4052,
    4053, 4054, 4055, 4056, 4057, 4070, 4071, 4072, 4073, 4100,
    4101, 4102, 4103, 4104, 4105, 4110, 4111, 4112, 4113, 4114,
    4120, 4121, 4122, 4123, 4124, 4125, 4126, 4127, 4128, 4129,
    4130, 4140, 4141, 4142, 4143, 4144, 4145, 4160, 4161, 4162,
    4163, 4164, 4211, 4212, 4230, 4240, 4241, 4242, 4243, 4244,
    4245, 4248, 4258, 4259, 4260, 4261, 4262, 4263, 4264, 4265,
    4266, 4267, 4268, 4269, 4270, 4271, 4272, 4273, 4274, 4275,
    4276, 4277, 4278, 4279, 4282, 4283, 4284, 4285, 4286, 4287,
    4289, 4290, 4291, 4292, 4293, 4294, 4295, 4296, 4297, 4298,
    4299, 4300, 4301, 4302, 4303, 4305, 4306, 4307, 4308, 4309,
    4310, 4311, 4312, 4313, 4314, 4315, 4316, 4317, 4320, 4321,
    4322, 4323, 4324, 4325, 4326, 4351, 4352, 4353, 4354, 4355,
    4356, 4357, 4358, 4359, 4360, 4361, 4363, 4364, 4365, 4366,
    4367, 5000, 5905, 5906, 5907, 5908, 5910,
};

// Ids without a name count too: 4002 gives true, while 4304, which is not listed, gives false. The
// receiver is not considered, so AP_EVENT_ONPAINT, 4001, also gives true, being
// SH_CMD_GETLIBRARYDETECTOR as well. Being constexpr, it can serve in a static_assert.
constexpr bool IsHostRequest(int32_t id)
{
    // A plain scan of the whole list, so the result does not depend on its ascending order. A new
    // SH_CMD_ constant has to be added to the catalogue too, or this returns false for it.
    for (int32_t known : kHostRequestCatalogue)
        if (known == id)
            return true;
    return false;
}

// Events from the document to its application object.
constexpr int32_t AP_EVENT_ONACTIVATEVIEW = 4000;
constexpr int32_t AP_EVENT_ONPAINT = 4001;
// The document ignores 4002, so this event sent there by mistake would be answered with 0 and go
// unnoticed.
constexpr int32_t AP_EVENT_ONINITIALUPDATE = 4002;
constexpr int32_t AP_EVENT_ONSIZE = 4003;
constexpr int32_t AP_EVENT_ONDOCUMENTSAVED = 4005;
constexpr int32_t AP_EVENT_ONGRIDCLICK = 4007;
constexpr int32_t AP_EVENT_DRAWWELL = 4008;
constexpr int32_t AP_EVENT_SELECTIONCHANGED = 4009;
// The id says only that a menu command came; which one is in param, for example 5900 for
// AP_CMD_ANALYZE.
constexpr int32_t AP_EVENT_ONCOMMAND = 4010;
constexpr int32_t AP_EVENT_ONINITMENUPOPUP = 4011;
constexpr int32_t AP_EVENT_ONPREPAREPRINTING = 4015;
constexpr int32_t AP_EVENT_ONBEGINPRINTING = 4016;
constexpr int32_t AP_EVENT_ONPRINT = 4017;
constexpr int32_t AP_EVENT_ONENDPRINTING = 4018;
constexpr int32_t AP_EVENT_ONPREPAREDC = 4019;
constexpr int32_t AP_EVENT_REPORTSETTINGS = 4021;
constexpr int32_t AP_EVENT_QUERYLISTREADY = 4022;
constexpr int32_t AP_EVENT_QUERYLISTREADY2 = 4023;
constexpr int32_t AP_EVENT_RQDATATYPECHANGED = 4024;
constexpr int32_t AP_EVENT_RQSTUDYOPENED = 4025;
constexpr int32_t AP_EVENT_RQPLATESCHANGED = 4026;
constexpr int32_t AP_EVENT_RESULTSCHANGED = 4027;
constexpr int32_t AP_EVENT_RECALCLAYOUT = 4028;
constexpr int32_t AP_EVENT_RQCALIBRATORCHANGED = 4029;
// From here some numbers meet the document's well and plate requests: 4031 is SH_CMD_SETWELL
// there, 4034 SH_CMD_SELECTWELLRANGE and 4036 SH_CMD_GETPLATECOLUMNS. Sent to the document, such
// an event would be taken as that request, with param and data read in its sense.
constexpr int32_t AP_EVENT_RQSETTING2CHANGED = 4031;
constexpr int32_t AP_EVENT_RQLISTCALIBRATORS = 4034;
constexpr int32_t AP_EVENT_RQLISTSETTING2 = 4036;
constexpr int32_t AP_EVENT_RQORIENTATIONCHANGED = 4038;
constexpr int32_t AP_EVENT_RQPRINT = 4039;
constexpr int32_t AP_EVENT_RQPRINTPREVIEW = 4040;
constexpr int32_t AP_EVENT_RQOMIT = 4041;
constexpr int32_t AP_EVENT_RQRESULTSUPDATED = 4042;
constexpr int32_t AP_EVENT_RQGETANALYSISTYPE = 4043;
constexpr int32_t AP_EVENT_RQANALYSISTYPECHANGED = 4044;
constexpr int32_t AP_EVENT_CONFIDENCECHANGED = 4045;

// Command ids of the application's menu fixed by the host (param of
// AP_EVENT_ONCOMMAND).
constexpr int32_t AP_CMD_ANALYZE = 5900;
// Travels in param and not as a request id, so it lies in a number space apart from the document's
// ids from 5905 on.
constexpr int32_t AP_CMD_CANANALYZE = 5901;
constexpr int32_t AP_CMD_ANALYSISSETTINGS = 5903;

// Requests to the instrument object.
constexpr int32_t DC_CMD_CAMERASERVICE = 2;
// The numbers 2, 3 and 4 are also SH_CMD_GETQZ, SH_CMD_GETAP and SH_CMD_GETDC, so the document
// would accept them too, with another meaning. From 5 on the instrument's ids are not in the
// catalogue.
constexpr int32_t DC_CMD_TCDIAGNOSTICS = 3;
constexpr int32_t DC_CMD_CUSTOMERCALIBRATION = 4;
constexpr int32_t DC_CMD_FUNCTIONTEST = 5;
constexpr int32_t DC_CMD_FIRMWAREDOWNLOAD = 6;
// The negative ids are in neither the document's catalogue nor the application's events, so the
// document answers them with -1 instead of mistaking them for a request.
constexpr int32_t DC_CMD_STARTRUN = -2000;
constexpr int32_t DC_CMD_STOPRUN = -2001;
constexpr int32_t DC_CMD_READINGDONE = -2003;

// Time-switched resistors of the network: ON_RES inside the switching
// windows, OFF_RES outside them; the windows repeat with CYCLE when it is not
// 0 and can follow the value of a time function instead of time.
#pragma once

struct _FFILE;
struct _NETWORK_ELEMENT;
struct _TIME_EVOLUTION;

struct SwitchTiming {
  int noData = 0;
  double *onTimes = nullptr;   // start of each window
  double *offTimes = nullptr;  // end of each window
  double cycle = 0.0;          // 0: the windows run once
  int phaseOp = 0;             // 1: the windows were given in degrees of CYCLE
  int useTimeId = 0;
  int timeId = 0;                            // TIME_ID of the card
  _TIME_EVOLUTION *timeEvolution = nullptr;  // the time function it names
  double offset = 0.0;                       // 1e-10 x the shortest interval of the schedule
};

struct NetworkSwitch {
  double onRes = 0.0;
  double offRes = 0.0;
  SwitchTiming *timing = nullptr;
};

// Called with the SWITCH card line already read: converts it, makes the
// element (type SWITCH, SETV unset, nodes attached) and reads the timing
// cards. The caller files the element (index, print flag).
_NETWORK_ELEMENT *readSwitch(_FFILE *ffile);
// The schedule of one switch from its window times (in the units the switch
// is evaluated in); computes the offset.
SwitchTiming *make_switch_timing(int no_data, const double *on, const double *off, double cycle, int phase_op,
                                 int time_id);
// Resistance at t: shift -1 just before t, +1 just after, 0 at t.
double getSwitchResistance(const NetworkSwitch *s, double t, int shift);
void resolve_switch_time_evolution(NetworkSwitch *s);
void delete_network_switch(NetworkSwitch *s);

import targetlib
#dict "a.xdd" as d
v = d.r(0x6041, 0)
	targetlib.SendEmcyMsg(1)
